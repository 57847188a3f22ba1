// The host file layer on temporary directories: drives C and D map to two
// directories below one temporary directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "fault_system_calls.h"
#include "files/host_dos_files.h"
#include "test_support/temp_directory.h"

namespace tidings {
namespace {

using testing::FaultSystemCalls;
using testing::Persist;
using testing::ReadWhole;
using testing::SystemCall;
using testing::TempDirectory;

int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunError& failure) {
    return failure.number();
  }
  return 0;
}

class HostFilesTest : public ::testing::Test {
 protected:
  HostFilesTest() {
    temp_.MakeDirectory("c/TriBBS/Txt");
    temp_.MakeDirectory("d/Work");
  }
  DriveMap Drives() const { return {{'C', temp_.str() + "/c"}, {'D', temp_.str() + "/d"}}; }
  HostDosFiles Files(const std::string& start = "c/TriBBS", SystemCalls& calls = PosixSystemCalls()) {
    return HostDosFiles(Drives(), temp_.str() + "/" + start, calls, [] { return DosDate{3, 5, 1997}; });
  }

  TempDirectory temp_;
};

TEST_F(HostFilesTest, StartsOnTheDriveHoldingTheWorkingDirectory) {
  EXPECT_EQ(Files().CurrentLocation(), (DosLocation{'C', "\\TriBBS"}));
  EXPECT_EQ(Files("d").CurrentLocation(), (DosLocation{'D', "\\"}));
  // The longest match wins when drives nest.
  DriveMap nested = {{'C', temp_.str()}, {'E', temp_.str() + "/c/TriBBS"}};
  EXPECT_EQ(HostDosFiles(nested, temp_.str() + "/c/TriBBS/Txt").CurrentLocation(),
            (DosLocation{'E', "\\Txt"}));
}

TEST_F(HostFilesTest, OutsideEveryDriveStartsOnDriveZero) {
  temp_.Put("elsewhere.cfg", "x");
  HostDosFiles files({{'C', temp_.str() + "/c"}}, temp_.str());
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{0, "\\"}));
  EXPECT_TRUE(files.FindOrdinaryFile("ELSEWHERE.CFG"));
  // Drive C can be made current, and drive 0 is reached again by ReturnTo.
  DosLocation start = files.CurrentLocation();
  files.ChangeDrive('c');
  files.ChangeDirectory("TRIBBS");
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{'C', "\\TriBBS"}));
  files.ReturnTo(start);
  EXPECT_TRUE(files.FindOrdinaryFile("elsewhere.cfg"));
}

TEST_F(HostFilesTest, MatchesNamesRegardlessOfCaseAndAnExactMatchWins) {
  temp_.Put("c/TriBBS/Txt/News.Txt", "mixed");
  temp_.Put("c/TriBBS/Txt/NEWS.TXT", "upper");
  HostDosFiles files = Files();
  // Without an exact match, the first in byte order.
  EXPECT_EQ(ReadWhole(files, "c:\\tribbs\\txt\\news.txt"), "upper");
  EXPECT_EQ(ReadWhole(files, "TXT/News.Txt"), "mixed");
  EXPECT_EQ(ReadWhole(files, "Txt\\NEWS.TXT"), "upper");
}

TEST_F(HostFilesTest, MatchesCodePage437NamesAgainstUtf8HostNames) {
  temp_.Put("c/TriBBS/Bürger.txt", "utf-8");
  HostDosFiles files = Files();
  EXPECT_TRUE(files.FindOrdinaryFile("B\x9ARGER.TXT"));  // "BÜRGER.TXT"
  files.RenameFile("b\x81rger.txt", "\x84RGER.TXT");     // to "äRGER.TXT"
  EXPECT_EQ(temp_.Get("c/TriBBS/äRGER.TXT"), "utf-8");
}

// Host names that no DOS name spells: without a code page 437 form, or
// with a backslash, which a DOS name takes for a separator.
TEST_F(HostFilesTest, AnyStartDirectoryCanBeReturnedTo) {
  temp_.MakeDirectory("c/we");
  for (const char* start_directory : {"c/日本", "c/we\\ird"}) {
    SCOPED_TRACE(start_directory);
    temp_.MakeDirectory(start_directory);
    temp_.Put(std::string(start_directory) + "/HERE.TXT", "x");
    HostDosFiles files = Files(start_directory);
    DosLocation start = files.CurrentLocation();
    files.ChangeDirectory("\\TRIBBS");
    files.ReturnTo(start);
    EXPECT_EQ(files.CurrentLocation(), start);
    EXPECT_TRUE(files.FindOrdinaryFile("HERE.TXT"));
  }
}

TEST_F(HostFilesTest, FindsOrdinaryFilesOnly) {
  temp_.Put("c/TriBBS/.hidden.cfg", "x");
  temp_.MakeDirectory("c/TriBBS/DIR.CFG");
  temp_.Put("c/TriBBS/real.cfg", "x");
  std::filesystem::create_symlink("real.cfg", temp_.path() / "c/TriBBS/link.cfg");
  std::filesystem::create_symlink("missing.cfg", temp_.path() / "c/TriBBS/dangling.cfg");
  HostDosFiles files = Files();
  EXPECT_FALSE(files.FindOrdinaryFile(".HIDDEN.CFG"));
  EXPECT_FALSE(files.FindOrdinaryFile("DIR.CFG"));
  EXPECT_FALSE(files.FindOrdinaryFile("TXT"));
  EXPECT_FALSE(files.FindOrdinaryFile("DANGLING.CFG"));
  EXPECT_FALSE(files.FindOrdinaryFile("NOWHERE\\REAL.CFG"));
  EXPECT_FALSE(files.FindOrdinaryFile("Q:\\REAL.CFG"));
  EXPECT_TRUE(files.FindOrdinaryFile("LINK.CFG"));
  EXPECT_TRUE(files.FindOrdinaryFile("REAL.CFG"));
  EXPECT_TRUE(files.FindOrdinaryFile("c:\\TRIBBS\\R*.C?G"));
  // The hidden file is not found, but opening it is up to the host.
  EXPECT_EQ(ReadWhole(files, ".hidden.cfg"), "x");
}

TEST_F(HostFilesTest, DrivesAndDirectories) {
  HostDosFiles files = Files();
  EXPECT_EQ(ErrorOf([&] { files.ChangeDrive('Q'); }), 76);
  EXPECT_EQ(ErrorOf([&] { files.ChangeDrive('\\'); }), 76);
  EXPECT_EQ(ErrorOf([&] { files.ChangeDirectory("C:\\NOWHERE"); }), 76);
  EXPECT_EQ(ErrorOf([&] { files.ChangeDirectory("C:\\TRIBBS\\T*"); }), 76);
  temp_.Put("c/TriBBS/FILE", "x");
  EXPECT_EQ(ErrorOf([&] { files.ChangeDirectory("FILE"); }), 76);
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{'C', "\\TriBBS"}));

  // ".." at a root stays there; "." is the same directory; trailing separators are fine.
  files.ChangeDirectory("..\\..\\..\\.\\tribbs\\TXT\\");
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{'C', "\\TriBBS\\Txt"}));
  files.ChangeDirectory("\\..");
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{'C', "\\"}));
}

TEST_F(HostFilesTest, EachDriveKeepsItsOwnCurrentDirectory) {
  temp_.Put("d/Work/W.TXT", "on d");
  HostDosFiles files = Files();
  files.ChangeDirectory("D:\\WORK");  // changes D's directory, not the drive
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{'C', "\\TriBBS"}));
  EXPECT_EQ(ReadWhole(files, "D:W.TXT"), "on d");
  files.ChangeDrive('d');
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{'D', "\\Work"}));
  files.ChangeDrive('C');
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{'C', "\\TriBBS"}));
  files.ReturnTo({'D', "\\"});
  EXPECT_EQ(files.CurrentLocation(), (DosLocation{'D', "\\"}));
  EXPECT_EQ(ErrorOf([&] { files.ReturnTo({'C', "\\GONE"}); }), 76);
}

TEST_F(HostFilesTest, DeletesEveryMatchingOrdinaryFile) {
  for (const char* name : {"A.BAK", "b.bak", "C.TXT", ".D.BAK"})
    temp_.Put(std::string("c/TriBBS/") + name, "x");
  temp_.MakeDirectory("c/TriBBS/E.BAK");
  HostDosFiles files = Files();
  files.DeleteFiles("*.BAK");
  EXPECT_EQ(temp_.Names("c/TriBBS"), (std::set<std::string>{".D.BAK", "C.TXT", "E.BAK", "Txt"}));
  EXPECT_EQ(ErrorOf([&] { files.DeleteFiles("*.BAK"); }), 53);
  EXPECT_EQ(ErrorOf([&] { files.DeleteFiles("NOWHERE\\*.*"); }), 76);
  files.DeleteFiles("c.txt");
  EXPECT_FALSE(temp_.Has("c/TriBBS/C.TXT"));
}

// A name without wildcards is one file to DOS, which the host may hold in
// several spellings: a search and a read take the one it names (its exact
// spelling, else the first in byte order); a delete removes every ordinary
// file among them, so that afterwards nothing answers to the name.
TEST_F(HostFilesTest, APlainNameIsOneFileInEverySpelling) {
  temp_.Put("c/TriBBS/NEWS.BAK", "backup");
  temp_.Put("c/TriBBS/news.bak", "a second copy");
  temp_.MakeDirectory("c/TriBBS/OLD.TXT");
  temp_.Put("c/TriBBS/old.txt", "x");
  temp_.Put("c/TriBBS/KEEP.BAK.TXT", "another name");
  HostDosFiles files = Files();
  files.DeleteFiles("News.Bak");
  EXPECT_FALSE(files.FindOrdinaryFile("NEWS.BAK"));
  // "OLD.TXT" names the directory, which is no ordinary file; the delete
  // takes the file beside it and leaves the directory.
  EXPECT_FALSE(files.FindOrdinaryFile("OLD.TXT"));
  EXPECT_TRUE(files.FindOrdinaryFile("old.txt"));
  files.DeleteFiles("OLD.TXT");
  EXPECT_EQ(ErrorOf([&] { files.DeleteFiles("OLD.TXT"); }), 53);
  EXPECT_EQ(temp_.Names("c/TriBBS"), (std::set<std::string>{"KEEP.BAK.TXT", "OLD.TXT", "Txt"}));
}

TEST_F(HostFilesTest, RenameRefusesWhatDosRefuses) {
  temp_.Put("c/TriBBS/NEWS.TXT", "news");
  temp_.Put("c/TriBBS/news.bak", "old");
  HostDosFiles files = Files();
  struct Case {
    const char* from;
    const char* to;
    int number;
  };
  const std::string long_name(128, 'N');
  const Case cases[] = {
      {"NEWS.TXT", "NEWS.BAK", 58},  // exists but for case
      {"NEWS.TXT", "TXT", 58},       // a directory of that name
      {"NEWS.*", "NEWS.OLD", 64},
      {"NEWS.TXT", "NEWS.?", 64},
      {"NEWS.TXT", long_name.c_str(), 64},
      {"NEWS.TXT", "D:\\NEWS.TXT", 74},
      {"GONE.TXT", "NEWS.OLD", 53},
      {"NOWHERE\\NEWS.TXT", "NEWS.OLD", 76},
      {"NEWS.TXT", "NOWHERE\\NEWS.OLD", 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(ErrorOf([&] { files.RenameFile(c.from, c.to); }), c.number);
  }
  EXPECT_EQ(temp_.Names("c/TriBBS"), (std::set<std::string>{"NEWS.TXT", "Txt", "news.bak"}));
  files.RenameFile("news.txt", "TXT\\NEWS.OLD");
  EXPECT_EQ(temp_.Get("c/TriBBS/Txt/NEWS.OLD"), "news");
}

// An operation lists each directory it looks in once, however often it
// looks there; the next one lists it again and sees what changed.
TEST_F(HostFilesTest, AnOperationListsEachDirectoryOnceAndTheNextAfresh) {
  temp_.Put("c/TriBBS/Txt/NEWS.TXT", "news");
  FaultSystemCalls calls;
  HostDosFiles files = Files("c/TriBBS", calls);
  auto listings = [&] { return std::count(calls.log().begin(), calls.log().end(), SystemCall::kOpenDir); };
  // Both names are looked up in c/TriBBS and in c/TriBBS/Txt.
  files.RenameFile("TXT\\NEWS.TXT", "txt\\NEWS.BAK");
  EXPECT_EQ(listings(), 2) << calls.LogText();
  EXPECT_TRUE(files.FindOrdinaryFile("TXT\\NEWS.BAK"));
  EXPECT_FALSE(files.FindOrdinaryFile("TXT\\NEWS.TXT"));
  // The cause of a missing directory walks its path again, on the listings
  // the search made.
  const auto before = listings();
  EXPECT_EQ(ErrorOf([&] { files.ChangeDirectory("TXT\\GONE\\DEEPER"); }), 76);
  EXPECT_EQ(listings() - before, 2) << calls.LogText();
}

TEST_F(HostFilesTest, RenameFallsBackToLinkWhereNoReplaceIsMissing) {
  temp_.Put("c/TriBBS/NEWS.TXT", "news");
  FaultSystemCalls calls;
  HostDosFiles files = Files("c/TriBBS", calls);
  calls.FailAt(1, EINVAL, Persist::kOnce, SystemCall::kRename);
  files.RenameFile("NEWS.TXT", "NEWS.BAK");
  EXPECT_EQ(temp_.Get("c/TriBBS/NEWS.BAK"), "news");
  EXPECT_EQ(temp_.Names("c/TriBBS"), (std::set<std::string>{"NEWS.BAK", "Txt"}));
  EXPECT_NE(calls.LogText().find("rename link unlink"), std::string::npos) << calls.LogText();
}

TEST_F(HostFilesTest, WritesATemporaryFileCompletely) {
  HostDosFiles files = Files();
  files.ChangeDirectory("TXT");
  std::string name = files.WriteTemporaryFile("two\r\nlines");
  EXPECT_TRUE(name.starts_with(".tidings-")) << name;
  EXPECT_EQ(temp_.Get("c/TriBBS/Txt/" + name), "two\r\nlines");
  EXPECT_FALSE(files.FindOrdinaryFile(name));
  files.SyncDirectory();
  files.DiscardFile(name);
  EXPECT_EQ(temp_.Names("c/TriBBS/Txt"), std::set<std::string>{});
  files.DiscardFile("NOT.THERE");  // no error
  EXPECT_EQ(files.Today(), (DosDate{3, 5, 1997}));
}

TEST_F(HostFilesTest, ReadFileReportsWhatOpeningSays) {
  HostDosFiles files = Files();
  EXPECT_EQ(ErrorOf([&] { ReadWhole(files, "MISSING.CFG"); }), 53);
  EXPECT_EQ(ErrorOf([&] { ReadWhole(files, "NOWHERE\\MISSING.CFG"); }), 76);
  EXPECT_NE(ErrorOf([&] { ReadWhole(files, "TXT"); }), 0);
}

// Anything but an ordinary file in a file's place is refused at once with
// error 75: a FIFO without a writer would block an open for ever, a link to
// /dev/zero would never end.
TEST_F(HostFilesTest, OpeningRefusesAnythingButAnOrdinaryFileWithoutBlocking) {
  ASSERT_EQ(::mkfifo((temp_.path() / "c/TriBBS/FIFO.CFG").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", temp_.path() / "c/TriBBS/ZERO.CFG");
  for (const char* name : {"FIFO.CFG", "ZERO.CFG", "TXT", "TXT\\", "..", "C:\\"}) {
    SCOPED_TRACE(name);
    const int number = testing::ExitCodeInChild([&] {
      HostDosFiles files = Files();
      return ErrorOf([&] { ReadWhole(files, name); });
    });
    EXPECT_EQ(number, 75) << "-1: it blocked";
  }
}

// A name whose last component is "." or ".." names a directory, resolved
// by the layer like every other component (at a drive's root ".." is the
// root); the kernel never sees "<dir>/..".
TEST_F(HostFilesTest, DotAndDotDotAsTheLastComponentAreResolvedHere) {
  temp_.Put("c/TriBBS/NEWS.TXT", "news");
  temp_.Put("OUTSIDE.TXT", "above drive C");
  struct Case {
    const char* name;
    int open, remove, rename_from, rename_to;
  };
  const Case cases[] = {
      {"..", 75, 53, 53, 58},
      {"C:\\..", 75, 53, 53, 58},
      {"..\\..", 75, 53, 53, 58},
      {"TXT\\..", 75, 53, 53, 58},
      {".", 75, 53, 53, 58},
      {"C:\\TRIBBS\\..\\..", 75, 53, 53, 58},
      {"..\\..\\OUTSIDE.TXT", 53, 53, 53, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultSystemCalls calls;
    HostDosFiles files = Files("c/TriBBS", calls);
    EXPECT_FALSE(files.FindOrdinaryFile(c.name));
    EXPECT_EQ(ErrorOf([&] { ReadWhole(files, c.name); }), c.open);
    EXPECT_EQ(ErrorOf([&] { files.DeleteFiles(c.name); }), c.remove);
    EXPECT_EQ(ErrorOf([&] { files.RenameFile(c.name, "OTHER.TXT"); }), c.rename_from);
    EXPECT_EQ(ErrorOf([&] { files.LinkFile(c.name, "OTHER.TXT"); }), c.rename_from);
    EXPECT_EQ(ErrorOf([&] { files.RenameFile("NEWS.TXT", c.name); }), c.rename_to);
    if (c.rename_to == 0) {  // "..\\..\\OUTSIDE.TXT" stays on the drive: C:\\OUTSIDE.TXT
      EXPECT_EQ(temp_.Get("c/OUTSIDE.TXT"), "news");
      files.RenameFile("C:\\OUTSIDE.TXT", "C:\\TRIBBS\\NEWS.TXT");
    }
    for (const std::string& path : calls.paths()) {
      EXPECT_FALSE(path.ends_with("/..") || path.ends_with("/.")) << path;
      EXPECT_TRUE(path.starts_with(temp_.str() + "/c")) << path;
    }
  }
  EXPECT_EQ(temp_.Get("OUTSIDE.TXT"), "above drive C");
  EXPECT_EQ(temp_.Names("c/TriBBS"), (std::set<std::string>{"NEWS.TXT", "Txt"}));
}

TEST_F(HostFilesTest, ShortWritesAreContinued) {
  FaultSystemCalls calls;
  HostDosFiles files = Files("c/TriBBS", calls);
  calls.LimitWrites(3);
  const std::string content(1000, 'n');
  const std::string name = files.WriteTemporaryFile(content);
  EXPECT_EQ(temp_.Get("c/TriBBS/" + name), content);
}

// Hard links and the one replacing rename that the commit of a news file
// is made of.
TEST_F(HostFilesTest, LinkAndReplace) {
  temp_.Put("c/TriBBS/news.txt", "old");
  temp_.Put("c/TriBBS/NEW.TMP", "new");
  temp_.Put("c/TriBBS/NEWS.BAK", "older");
  HostDosFiles files = Files();
  EXPECT_EQ(ErrorOf([&] { files.LinkFile("NEWS.TXT", "news.bak"); }), 58);  // refused as a rename is
  EXPECT_EQ(ErrorOf([&] { files.LinkFile("NEWS.TXT", "N*.BAK"); }), 64);
  files.DeleteFiles("NEWS.BAK");
  EXPECT_TRUE(files.LinkFile("NEWS.TXT", "NEWS.BAK"));
  // The news file was spelled differently: the new file takes the name as
  // the program spells it, and the old spelling goes.
  // So do all other spellings of it: only the new file answers to the name.
  temp_.Put("c/TriBBS/News.Txt", "stale");
  files.ReplaceFile("NEW.TMP", "NEWS.TXT");
  EXPECT_EQ(temp_.Names("c/TriBBS"), (std::set<std::string>{"NEWS.BAK", "NEWS.TXT", "Txt"}));
  EXPECT_EQ(temp_.Get("c/TriBBS/NEWS.TXT"), "new");
  EXPECT_EQ(temp_.Get("c/TriBBS/NEWS.BAK"), "old");
  // Where the file system has no hard links, LinkFile says so and changes nothing.
  FaultSystemCalls calls;
  HostDosFiles no_links = Files("c/TriBBS", calls);
  calls.FailAt(1, EPERM, Persist::kOnce, SystemCall::kLink);
  EXPECT_FALSE(no_links.LinkFile("NEWS.TXT", "OTHER.TXT"));
  calls.FailAt(1, EIO, Persist::kOnce, SystemCall::kLink);
  EXPECT_EQ(ErrorOf([&] { no_links.LinkFile("NEWS.TXT", "OTHER.TXT"); }), 57);
  EXPECT_EQ(temp_.Names("c/TriBBS"), (std::set<std::string>{"NEWS.BAK", "NEWS.TXT", "Txt"}));
}

// What may stand at a name the commit replaces (the news file) or renames
// onto (the backup): nothing, or ordinary files.  A link (to anything), a
// directory or a FIFO, in any spelling of the name, is refused: 75 at the
// news file's name, 58 at the backup's; the news file's name must also be
// one a rename takes.
TEST_F(HostFilesTest, OnlyOrdinaryFilesAreReplaced) {
  const std::filesystem::path dir = temp_.path() / "c/TriBBS";
  temp_.Put("c/TriBBS/FILE.TXT", "x");
  temp_.Put("c/TriBBS/TWICE.TXT", "x");
  temp_.Put("c/TriBBS/twice.txt", "x");
  std::filesystem::create_symlink("FILE.TXT", dir / "LINK.TXT");
  std::filesystem::create_symlink("GONE.TXT", dir / "DANGLING.TXT");
  temp_.Put("c/TriBBS/MIXED.TXT", "x");
  std::filesystem::create_symlink("FILE.TXT", dir / "mixed.txt");
  ASSERT_EQ(::mkfifo((dir / "FIFO.TXT").c_str(), 0600), 0);
  const std::string long_name = std::string(124, 'L') + ".TX";  // 127 characters
  temp_.Put("c/TriBBS/" + long_name, "x");
  temp_.Put("c/TriBBS/" + long_name + "T", "x");
  struct Case {
    std::string name;
    int news_file;
    int backup;
  };
  const Case cases[] = {
      {"FILE.TXT", 0, 0},         {"NEW.TXT", 0, 0},        {"twice.TXT", 0, 0},
      {"LINK.TXT", 75, 58},       {"DANGLING.TXT", 75, 58}, {"TXT", 75, 58},
      {"MIXED.TXT", 75, 58},      {"FIFO.TXT", 75, 58},     {"TXT\\", 75, 58},
      {"NOWHERE\\X.TXT", 76, 76}, {"F*.TXT", 64, 0},        {long_name, 0, 0},
      {long_name + "T", 64, 0},  // 128 characters, and the file exists
      {long_name + "X", 0, 0},   // 128 characters, no such file
  };
  HostDosFiles files = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { files.CheckReplaceable(c.name, DosFiles::CommitRole::kNewsFile); }), c.news_file);
    EXPECT_EQ(ErrorOf([&] { files.CheckReplaceable(c.name, DosFiles::CommitRole::kBackup); }), c.backup);
  }
}

// The temporary file is made with O_EXCL and O_NOFOLLOW: a link that
// another user plants under the name it chose, before it opens it, is
// neither followed nor replaced; another name is taken.
TEST_F(HostFilesTest, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
  temp_.Put("victim", "not to be written");
  class Planting : public testing::SystemCallFilter {
   public:
    explicit Planting(std::string victim) : victim_(std::move(victim)) {}
    int planted = 0;

   private:
    bool Fails(SystemCall call, std::initializer_list<const char*> paths) override {
      if (call != SystemCall::kOpen || planted != 0) return false;
      const std::string path = *paths.begin();
      if (path.find("/.tidings-") != std::string::npos) {
        std::filesystem::create_symlink(victim_, path);
        ++planted;
      }
      return false;
    }
    std::string victim_;
  } calls(temp_.str() + "/victim");
  HostDosFiles files = Files("c/TriBBS", calls);
  const std::string name = files.WriteTemporaryFile("news");
  EXPECT_EQ(calls.planted, 1);
  EXPECT_EQ(temp_.Get("victim"), "not to be written");
  EXPECT_EQ(temp_.Get("c/TriBBS/" + name), "news");
  EXPECT_EQ(temp_.Names("c/TriBBS").size(), 3u) << "Txt, the link and the file";
}

// The news directory's lock: a second holder waits, then gives up with
// error 70; once the first lets go, the second gets it.  Only the
// temporary files' own names are removed as stale.
TEST_F(HostFilesTest, OneLockPerDirectoryAndStaleTemporaryFiles) {
  HostDosFiles first = Files();
  HostDosFiles second(Drives(), temp_.str() + "/c/TriBBS", PosixSystemCalls(), LocalDate,
                      std::chrono::milliseconds(100));
  ASSERT_TRUE(first.LockCurrentDirectory());
  EXPECT_EQ(ErrorOf([&] { second.LockCurrentDirectory(); }), 70);
  second.ChangeDirectory("TXT");
  EXPECT_TRUE(second.LockCurrentDirectory()) << "another directory has its own lock";
  second.ChangeDirectory("..");
  first.UnlockDirectory();
  EXPECT_TRUE(second.LockCurrentDirectory());

  temp_.Put("c/TriBBS/.tidings-AB12CD", "died");
  temp_.Put("c/TriBBS/.tidings-LONGER1", "not ours");
  temp_.Put("c/TriBBS/.profile", "hidden");
  second.RemoveStaleTemporaryFiles();
  EXPECT_EQ(temp_.Names("c/TriBBS"), (std::set<std::string>{".profile", ".tidings-LONGER1", "Txt"}));
}

// Every system call of an operation made to fail in turn: the operation
// raises the error number of that errno, and leaves nothing behind.
TEST_F(HostFilesTest, EveryFailingCallOfAWriteIsReportedAndCleanedUp) {
  struct Case {
    int host_errno;
    int number;
  };
  for (Case c : {Case{EIO, 57}, Case{ENOSPC, 61}, Case{EROFS, 70}, Case{EACCES, 75}}) {
    bool reached_end = false;
    for (int n = 1; !reached_end; ++n) {
      SCOPED_TRACE("errno " + std::to_string(c.host_errno) + ", call " + std::to_string(n));
      FaultSystemCalls calls;
      HostDosFiles files = Files("c/TriBBS", calls);
      calls.FailAt(n, c.host_errno);  // once: the clean-up after it succeeds
      int number = ErrorOf([&] { files.WriteTemporaryFile("content"); });
      reached_end = !calls.failed();
      if (reached_end) {
        EXPECT_EQ(number, 0);
        // Remove the completed file by name pattern for the next round.
        for (const std::string& name : temp_.Names("c/TriBBS"))
          if (name != "Txt") std::filesystem::remove(temp_.path() / "c/TriBBS" / name);
        continue;
      }
      EXPECT_EQ(number, c.number) << calls.LogText();
      EXPECT_EQ(temp_.Names("c/TriBBS"), std::set<std::string>{"Txt"}) << calls.LogText();
    }
  }
}

TEST_F(HostFilesTest, AShortWriteIsAFullDisk) {
  // RLIMIT_FSIZE in a child: write stops short at the limit, then fails with EFBIG.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    HostDosFiles files = Files();
    int number = ErrorOf([&] { files.WriteTemporaryFile(std::string(100, 'x')); });
    _exit(number);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 61);
  EXPECT_EQ(temp_.Names("c/TriBBS"), std::set<std::string>{"Txt"});
}

TEST_F(HostFilesTest, RealFailuresOfAReadOnlyAndAFullFileSystem) {
  testing::SmallTmpfs disk(temp_.path() / "d", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  temp_.Put("d/NEWS.TXT", "news");
  HostDosFiles files = Files();
  files.ChangeDrive('D');
  EXPECT_EQ(ErrorOf([&] { files.WriteTemporaryFile(std::string(200 * 1024, 'x')); }), 61);
  EXPECT_EQ(temp_.Names("d"), std::set<std::string>{"NEWS.TXT"});
  ASSERT_TRUE(disk.MakeReadOnly());
  EXPECT_EQ(ErrorOf([&] { files.WriteTemporaryFile("x"); }), 70);
  EXPECT_EQ(ErrorOf([&] { files.RenameFile("NEWS.TXT", "NEWS.BAK"); }), 70);
  EXPECT_EQ(ErrorOf([&] { files.DeleteFiles("NEWS.TXT"); }), 70);
  EXPECT_EQ(ReadWhole(files, "NEWS.TXT"), "news");
}

}  // namespace
}  // namespace tidings
