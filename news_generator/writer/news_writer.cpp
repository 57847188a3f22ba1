// The news file writer.
//
// The order on disk differs from the plain one (delete the old backup,
// move the news file to the backup name, then create and write the new
// one under its name), which loses the backup, or the news, when a later
// step fails.  Here every step that can fail comes before the first change
// the board can see, and the old backup goes only once the new news file
// has taken its name:
//  1. what stands at the news file's name and at the backup's name is
//     looked at (CheckReplaceable): a run that could not finish the
//     commit fails here, with nothing changed;
//  2. the new file is written completely, and flushed, under a hidden
//     temporary name;
//  3. the old news gets a second hidden name (a hard link; a copy where
//     the file system has no links or refuses one);
//  4. the new file is renamed over the news file's name, in one step;
//  5. the old news's hidden name is renamed over the backup's name, in one
//     step (or, with no old news, the old backup is deleted), and the
//     directory is flushed.
// A failure in steps 1 to 4 leaves the news file and the backup as they
// were and removes the hidden files.  The end state is the plain order's.
//
// Other spellings of the news file's name (news.txt beside NEWS.TXT) are
// copies of the one file DOS knows by that name: the one the name finds
// becomes the backup, the rest are removed once the new file has the
// name, and the old backup goes in every spelling.
#include "writer/news_writer.h"

#include <cstdio>

#include "base/cp437.h"
#include "base/run_error.h"
#include "base/screen_texts.h"

namespace tidings {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTailColour = "@X0F";

// The first `width` bytes of `value`, padded with blanks to `width`.
std::string Field(std::string_view value, std::size_t width) {
  std::string field(value.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// The news directory's lock, held for the whole write.
class DirectoryLock {
 public:
  explicit DirectoryLock(DosFiles& files) : files_(files), held_(files.LockCurrentDirectory()) {}
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() { files_.UnlockDirectory(); }
  bool held() const { return held_; }

 private:
  DosFiles& files_;
  bool held_;
};

// A hidden file of the commit, removed again unless it got its final
// name; none when its name is empty.
class PendingFile {
 public:
  PendingFile(DosFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!committed_ && !name_.empty()) files_.DiscardFile(name_);
  }
  const std::string& name() const { return name_; }
  void Commit() { committed_ = true; }

 private:
  DosFiles& files_;
  std::string name_;
  bool committed_ = false;
};

}  // namespace

std::string DateText(const DosDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return text;
}

NewsDate PrepareDate(const DosDate& today) {
  std::string text = DateText(today);
  NewsDate date;
  date.DayText = text.substr(3, 2);
  date.MonthNumber = std::stoi(text.substr(0, 2));
  date.YearText = text.substr(6, 4);
  return date;
}

NewsDate PrepareDate(DosFiles& files) { return PrepareDate(files.Today()); }

std::string BackupFileName(std::string_view NewsFileName) {
  if (NewsFileName.size() < 3)
    throw RunError(error::kIllegalFunctionCall, "news file name shorter than three characters");
  return std::string(NewsFileName.substr(0, NewsFileName.size() - 3)) + "BAK";
}

bool UsesLayoutA(std::string_view DateStyle) { return DateStyle == "A" || DateStyle == "a"; }

std::string WriteHeaderLine(const NewsConfig& config, const NewsDate& prepared, const DosDate& now) {
  std::string line;
  if (UsesLayoutA(config.DateStyle)) {
    line += Field(config.HeaderTitle, kLayoutAHeaderWidths.title);
    line += Field(config.HeaderSubtitle, kLayoutAHeaderWidths.subtitle);
    line += DateText(now);
    line += ' ';
  } else {
    if (prepared.MonthNumber < 1 || prepared.MonthNumber > 12)
      throw RunError(error::kIllegalFunctionCall, "month out of range");
    line += Field(config.HeaderTitle, kStandardHeaderWidths.title);
    line += Field(config.HeaderSubtitle, kStandardHeaderWidths.subtitle);
    line += prepared.DayText;
    line += ". ";
    line += MonthNames[static_cast<std::size_t>(prepared.MonthNumber - 1)];
    line += ' ';
    line += prepared.YearText;
    line += ' ';
  }
  line += config.FrameColour;
  line += kLineEnd;
  return line;
}

std::string FormatNewsFile(const NewsConfig& config, const NewsLines& lines, const NewsDate& prepared,
                           const DosDate& now) {
  std::string out;
  // One record: its parts and its line end.
  auto record = [&out](std::initializer_list<std::string_view> parts, std::string_view end = kLineEnd) {
    for (std::string_view part : parts) out += part;
    out += end;
  };
  // 1: the lead line above the frame.
  record({config.LeadLine});
  // 2-5: the frame's top rule, the header line between two rules, a blank line.
  record({config.FrameColour, RuleLine, config.HeaderColour});
  record({config.HeaderColour, " ", WriteHeaderLine(config, prepared, now)}, "");  // its own line end
  record({config.FrameColour, RuleLine, config.HeadlineColour});
  record({});
  // 6-16: the two headlines, a blank line, the seven body lines, a blank line.
  for (std::size_t i = 0; i < kHeadlineLines; ++i) record({config.HeadlineColour, " ", lines[i]});
  record({});
  for (std::size_t i = kHeadlineLines; i < kNewsLines; ++i) record({config.BodyColour, " ", lines[i]});
  record({});
  // 17-20: the credit line between two rules, a blank line.
  record({config.FrameColour, RuleLine, config.HeaderColour});
  record({config.HeaderColour, CreditLine, config.FrameColour});
  record({config.FrameColour, RuleLine, kTailColour});
  record({});
  // 21: the tail text, with no line end of its own.
  record({config.TailText}, "");
  return out;
}

void WriteNewsFile(DosFiles& files, const NewsConfig& config, const NewsLines& lines,
                   const NewsDate& prepared) {
  // A short news file name fails before anything has changed.
  const DosLocation StartDirectory = files.CurrentLocation();
  const std::string backup = BackupFileName(config.NewsFileName);
  // Go to the news directory, on its drive.
  if (config.NewsDirectory.empty())
    throw RunError(error::kIllegalFunctionCall, "the news directory is empty");
  files.ChangeDrive(static_cast<char>(Cp437ToUpper(static_cast<std::uint8_t>(config.NewsDirectory.front()))));
  files.ChangeDirectory(config.NewsDirectory);
  {
    // One run at a time in this directory; what a run that died left
    // behind goes.
    const DirectoryLock lock(files);
    if (lock.held()) files.RemoveStaleTemporaryFiles();
    // A news file name ending in BAK is its own backup name: it is
    // replaced below, and no backup remains.
    const bool keeps_backup = !SameDosName(backup, config.NewsFileName);
    // Whatever would stop the commit halfway (a link, a directory or a
    // device at either name, a bind mount, an immutable file, another
    // user's file in a sticky directory) fails here, before any change.
    files.CheckReplaceable(config.NewsFileName, DosFiles::CommitRole::kNewsFile);
    if (keeps_backup) files.CheckReplaceable(backup, DosFiles::CommitRole::kBackup);
    // The new file, complete on the disk under a hidden name.
    const DosDate now = UsesLayoutA(config.DateStyle) ? files.Today() : DosDate{};
    PendingFile fresh(files, files.WriteTemporaryFile(FormatNewsFile(config, lines, prepared, now)));
    // The old news, under a second hidden name, to become the backup.
    PendingFile aside(files, keeps_backup ? files.KeepAside(config.NewsFileName) : std::string());
    // The new file takes the news file's name, in one step, and is the
    // only file that answers to it.  Until here nothing the board sees
    // has changed.
    files.ReplaceFile(fresh.name(), config.NewsFileName);
    fresh.Commit();
    // Only now does the old backup go: the old news takes its name, or,
    // where there was no news file, it is deleted.
    if (!aside.name().empty()) {
      files.ReplaceFile(aside.name(), backup);
      aside.Commit();
    } else if (keeps_backup && files.FindOrdinaryFile(backup)) {
      files.DeleteFiles(backup);
    }
    files.SyncDirectory();
  }
  // Back to the start directory.
  files.ReturnTo(StartDirectory);
}

}  // namespace tidings
