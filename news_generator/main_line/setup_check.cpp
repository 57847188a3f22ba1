// The check of a board's set-up.  Each step is the run's own step where it
// changes nothing (the readings, the drive and directory changes of the
// file layer, the lock), or a stand-in for it that leaves nothing behind:
// the news file's size written to a hidden temporary file, which is
// renamed, linked and removed again, as the run's commit renames and
// links.  A failure that would end the run is a finding with its error
// number; the first of them is the exit code, and the later steps still
// run where they can, so that one check names every problem it can see.
#include "main_line/setup_check.h"

#include <cctype>

#include "base/cp437.h"
#include "base/run_error.h"
#include "base/screen_texts.h"
#include "main_line/failure_report.h"
#include "main_line/news_config.h"
#include "writer/news_writer.h"

namespace tidings {
namespace {

// The findings so far, the first failure's number kept as the exit code.
class Findings {
 public:
  void Fail(int number, std::string_view what, std::string_view cause) {
    lines_.push_back(FailureLine(number, what, cause));
    if (exit_code_ == 0) exit_code_ = number;
  }
  void Fail(const RunError& failure, std::string_view what) {
    Fail(failure.number(), what, failure.detail());
  }
  void Warn(std::string_view what, std::string_view text) {
    lines_.push_back("tidings: warning: " + std::string(what) + ": " + std::string(text));
  }
  void Add(std::string line) { lines_.push_back(std::move(line)); }

  int exit_code() const { return exit_code_; }
  std::vector<std::string> Take() && { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
  int exit_code_ = 0;
};

bool IsColourCode(std::string_view value) {
  return value.size() == 4 && value.starts_with("@X") &&
         std::isxdigit(static_cast<unsigned char>(value[2])) &&
         std::isxdigit(static_cast<unsigned char>(value[3]));
}

// The values a run takes as they stand but that rarely mean what they say,
// each as its row's check says.
void LookAtValues(const NewsConfig& config, const std::string& what, Findings& findings) {
  const HeaderWidths widths = HeaderFieldWidths(config.DateStyle);
  for (std::size_t i = 0; i < kNewsConfigValues.size(); ++i) {
    const std::string& value = config.*kNewsConfigValues[i].member;
    const std::string label = ConfigValueLabel(i);
    auto cut = [&](std::size_t width) {
      if (value.size() > width)
        findings.Warn(what, label + ", \"" + Cp437ToMessageText(value) + "\" is " +
                                std::to_string(value.size()) +
                                " characters long; the header line shows its first " + std::to_string(width));
    };
    switch (kNewsConfigValues[i].check) {
      case ValueCheck::kNone:
      case ValueCheck::kNewsDirectory:  // reached in LookAtNewsDirectory
        break;
      case ValueCheck::kHeaderTitle: cut(widths.title); break;
      case ValueCheck::kHeaderSubtitle: cut(widths.subtitle); break;
      case ValueCheck::kDateStyle:
        if (!UsesLayoutA(value) && !value.empty() && (value[0] == 'A' || value[0] == 'a'))
          findings.Warn(what, label + ", is \"" + Cp437ToMessageText(value) +
                                  "\", which selects the standard layout; only A or a alone selects "
                                  "month-day-year");
        break;
      case ValueCheck::kColourCode:
        if (!value.empty() && !IsColourCode(value))
          findings.Warn(what, label + ", \"" + Cp437ToMessageText(value) +
                                  "\" is no colour code (@X and two hexadecimal digits, as @X0E); it is "
                                  "written as it stands");
        break;
      case ValueCheck::kNewsFileName:
        if (value.size() >= 3 && SameDosName(BackupFileName(value), value))
          findings.Warn(what, label + ", ends in BAK and so is its own backup name: no backup is kept");
        break;
    }
  }
}

void LookAtLineEnds(const ConfigLineEnds& ends, const std::string& what, const std::string& shown,
                    Findings& findings) {
  if (const std::string hint = LineEndsHint(ends, shown); !hint.empty()) findings.Warn(what, hint);
}

// The news directory: reached, locked, and a file created, renamed and
// removed there as the run's commit does it.  The file layer's location is
// set back; nothing stays on the disk.
void LookAtNewsDirectory(DosFiles& files, const NewsConfig& config, Findings& findings) {
  const DosLocation start = files.CurrentLocation();
  const std::string news_file = config.NewsDirectory + "\\" + config.NewsFileName;
  struct BackToStart {
    DosFiles& files;
    const DosLocation& start;
    ~BackToStart() {
      try {
        files.ReturnTo(start);
      } catch (const RunError&) {
        // The start directory is gone; nothing else is done here.
      }
    }
  } back{files, start};
  try {
    if (config.NewsDirectory.empty()) {
      findings.Fail(error::kIllegalFunctionCall, "news directory",
                    ConfigValueLabel(ConfigValueIndex(&NewsConfig::NewsDirectory)) + ", is empty");
      return;
    }
    files.ChangeDrive(
        static_cast<char>(Cp437ToUpper(static_cast<std::uint8_t>(config.NewsDirectory.front()))));
    files.ChangeDirectory(config.NewsDirectory);
  } catch (const RunError& failure) {
    findings.Fail(WithDriveHint(failure, config), NewsFailureWhat(files, config, failure));
    return;
  }
  try {
    struct Unlock {
      DosFiles& files;
      ~Unlock() { files.UnlockDirectory(); }
    } unlock{files};
    if (!files.LockCurrentDirectory())
      findings.Warn("news directory " + Cp437ToMessageText(config.NewsDirectory),
                    "its file system cannot lock, so two runs at the same time are not kept apart");
    // What the run's commit looks at before its first change, the same
    // way: both names, their files and the directory.
    files.CheckReplaceable(config.NewsFileName, DosFiles::CommitRole::kNewsFile);
    if (config.NewsFileName.size() >= 3 &&
        !SameDosName(BackupFileName(config.NewsFileName), config.NewsFileName))
      files.CheckReplaceable(BackupFileName(config.NewsFileName), DosFiles::CommitRole::kBackup);
    // The size of a real news file, nine full lines.
    NewsLines lines;
    lines.fill(std::string(static_cast<std::size_t>(kNewsLineWidth), 'x'));
    const DosDate today = files.Today();
    struct Discard {
      DosFiles& files;
      std::string name;
      ~Discard() { files.DiscardFile(name); }
    };
    const Discard first{files,
                        files.WriteTemporaryFile(FormatNewsFile(config, lines, PrepareDate(today), today))};
    // A second name, free once its file is removed, for the rename.
    const Discard second{files, files.WriteTemporaryFile("")};
    files.DiscardFile(second.name);
    files.RenameFile(first.name, second.name);
    // Where a news file exists, the run links it to the backup name, or
    // copies it where it cannot: the copy needs its room beside the new
    // file.
    if (const std::optional<DosFiles::AsideFile> old_news = files.LookAtAside(config.NewsFileName)) {
      if (!files.LinkFile(second.name, first.name) || old_news->link_refused) {
        const Discard copy{files, files.WriteTemporaryFile(std::string(old_news->size, '\0'))};
      }
    }
  } catch (const RunError& failure) {
    findings.Fail(failure, NewsFailureWhat(files, config, failure));
  }
}

}  // namespace

SetupCheck CheckSetup(DosFiles& files, const RunRequest& request) {
  SetupCheck check;
  Findings findings;
  const ConfigFile& config_file = request.config;
  if (!ConfigFileExists(files, config_file)) {
    RunOutcome missing;
    missing.exit_code = 1;
    missing.config_missing = true;
    missing.config_name =
        config_file.host_path ? *config_file.host_path : Cp437ToMessageText(config_file.ConfigFileName);
    missing.config_host_path = ConfigHostPath(files, config_file);
    missing.cause = ConfigMissingCause(files, config_file);
    std::string report = ReportRun(missing, ReportContext{});
    if (report.ends_with('\n')) report.pop_back();
    check.findings.push_back(std::move(report));
    check.config_missing = true;
    check.exit_code = 1;
    return check;
  }
  const std::string what = ConfigWhat(files, config_file);
  ConfigReading first, second;
  try {
    first = ReadConfigFile(files, config_file, request.encoding);
    second = ReadConfigFile(files, config_file, request.encoding);
  } catch (const RunError& failure) {
    findings.Fail(failure, what);
    check.exit_code = findings.exit_code();
    check.findings = std::move(findings).Take();
    return check;
  }
  for (const std::string& warning : second.warnings)
    findings.Add("tidings: warning: " + what + ", " + warning);
  if (!(first.values == second.values))
    findings.Warn(what, "it changed between two readings; does something write it while tidings runs?");
  const std::string shown = ConfigHostPath(files, config_file);
  LookAtLineEnds(second.line_ends, what,
                 shown.empty() ? Cp437ToMessageText(config_file.ConfigFileName) : shown, findings);
  const NewsConfig& config = second.values;
  try {
    BackupFileName(config.NewsFileName);
  } catch (const RunError& failure) {
    findings.Fail(failure, NewsFailureWhat(files, config, failure));
  }
  LookAtValues(config, what, findings);
  LookAtNewsDirectory(files, config, findings);

  check.exit_code = findings.exit_code();
  check.findings = std::move(findings).Take();
  if (check.exit_code == 0) {
    const std::string news_file = config.NewsDirectory + "\\" + config.NewsFileName;
    check.summary = "tidings: the set-up is ready: a run reads " + what + " and writes news file " +
                    Cp437ToMessageText(news_file) + " (" + files.HostPathOf(news_file) + ")";
  }
  return check;
}

}  // namespace tidings
