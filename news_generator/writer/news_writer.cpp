// The news file writer.
//
// The order on disk differs from the plain one (move the news file away,
// then create and write the new one under its name) so that the news
// file's name holds the complete old file or the complete new one at every
// instant.  The new file is written completely, and flushed to the disk,
// under a hidden temporary name first: a full disk or a crash while writing
// leaves the old news file and its backup as they were.  Then the old
// backup is deleted, the news file gets the backup name as a second name
// (a hard link; a rename where the file system has none), the new file is
// renamed over the news file's name in one step and the directory is
// flushed.  The end state is the same as the plain order's.
//
// Before any of this, what stands at the news file's name is checked: a
// symbolic link, a directory or a device there is refused (error 75, the
// failure that creating a file over a directory gives on DOS), with
// nothing changed.  Other spellings of the news file's name (news.txt
// beside NEWS.TXT) are copies of the one file DOS knows by that name: the
// one the name finds becomes the backup, the rest are removed once the
// new file has the name, and the old backup goes in every spelling.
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

// The temporary file, removed again unless it got its final name.
class PendingNewsFile {
 public:
  PendingNewsFile(DosFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
  PendingNewsFile(const PendingNewsFile&) = delete;
  PendingNewsFile& operator=(const PendingNewsFile&) = delete;
  ~PendingNewsFile() {
    if (!committed_) files_.DiscardFile(name_);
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
    line += Field(config.HeaderTitle, 29);
    line += Field(config.HeaderSubtitle, 38);
    line += DateText(now);
    line += ' ';
  } else {
    if (prepared.MonthNumber < 1 || prepared.MonthNumber > 12)
      throw RunError(error::kIllegalFunctionCall, "month out of range");
    line += Field(config.HeaderTitle, 28);
    line += Field(config.HeaderSubtitle, 36);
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
    // A link, a directory or a device at the news file's name stays as it
    // is, and so does everything else: error 75 before anything changes.
    files.CheckReplaceable(config.NewsFileName);
    // The new file, complete on the disk under a hidden name.
    const DosDate now = UsesLayoutA(config.DateStyle) ? files.Today() : DosDate{};
    PendingNewsFile fresh(files, files.WriteTemporaryFile(FormatNewsFile(config, lines, prepared, now)));
    // Delete the old backup and make the news file the backup.  A news file
    // name ending in BAK is its own backup name: it is replaced below, and
    // no backup remains.
    if (!SameDosName(backup, config.NewsFileName)) {
      if (files.FindOrdinaryFile(backup)) files.DeleteFiles(backup);
      if (files.FindOrdinaryFile(config.NewsFileName) && !files.LinkFile(config.NewsFileName, backup))
        files.RenameFile(config.NewsFileName, backup);
    }
    // The new file takes the news file's name, in one step, and is the
    // only file that answers to it.
    files.ReplaceFile(fresh.name(), config.NewsFileName);
    fresh.Commit();
    files.SyncDirectory();
  }
  // Back to the start directory.
  files.ReturnTo(StartDirectory);
}

}  // namespace tidings
