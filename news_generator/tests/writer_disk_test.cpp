// WriteNewsFile on temporary directories: the backup rotation, the return
// to the start directory, and what each failure leaves on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>

#include "commit_traps.h"
#include "fault_system_calls.h"
#include "files/host_dos_files.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "writer/news_writer.h"

namespace tidings {
namespace {

using testing::FaultSystemCalls;
using testing::Persist;
using testing::SystemCall;
using testing::TempDirectory;
using Files = std::map<std::string, std::string>;  // name -> content

const NewsDate kPrepared{"05", 3, "1997"};
const NewsLines kLines = {"Headline", "", "Body"};

class WriteNewsFileTest : public ::testing::Test {
 protected:
  WriteNewsFileTest() {
    temp_.MakeDirectory("c/TriBBS/Txt");
    temp_.MakeDirectory("c/Work");
    config_.HeaderTitle = "Harbor";
    config_.NewsDirectory = "c:\\tribbs\\txt";
    config_.NewsFileName = "NEWS.TXT";
    config_.FrameColour = "@X09";
  }
  HostDosFiles Host(SystemCalls& calls = PosixSystemCalls()) {
    return HostDosFiles({{'C', temp_.str() + "/c"}}, temp_.str() + "/c/Work", calls, [] {
      return DosDate{3, 6, 1997};
    });
  }
  std::string NewContent() const { return FormatNewsFile(config_, kLines, kPrepared, DosDate{3, 6, 1997}); }
  void PutNewsDirectory(const Files& files) const {
    for (const auto& [name, content] : files) temp_.Put("c/TriBBS/Txt/" + name, content);
  }
  Files NewsDirectory() const {
    Files files;
    for (const std::string& name : temp_.Names("c/TriBBS/Txt"))
      files[name] = temp_.Get("c/TriBBS/Txt/" + name);
    return files;
  }
  // The error number WriteNewsFile raises, 0 when it returns.
  int Write(DosFiles& files) {
    try {
      WriteNewsFile(files, config_, kLines, kPrepared);
    } catch (const RunError& failure) {
      return failure.number();
    }
    return 0;
  }

  TempDirectory temp_;
  NewsConfig config_;
};

TEST_F(WriteNewsFileTest, RotatesTheBackupAndReturnsToTheStartDirectory) {
  struct Case {
    const char* news_name;
    Files before;
    Files after;  // "new" stands for the new news file
  };
  const Case cases[] = {
      {"NEWS.TXT",
       {{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}, {"OTHER.BAK", "x"}},
       {{"NEWS.TXT", "new"}, {"NEWS.BAK", "old"}, {"OTHER.BAK", "x"}}},
      {"NEWS.TXT", {{"news.txt", "old"}, {"news.bak", "older"}}, {{"NEWS.TXT", "new"}, {"NEWS.BAK", "old"}}},
      // Spellings of one DOS name are one file: the one the name finds
      // becomes the backup, the others go, and so does every old backup.
      {"NEWS.TXT",
       {{"News.Txt", "old"}, {"news.txt", "stale"}, {"NEWS.BAK", "older"}, {"news.bak", "older too"}},
       {{"NEWS.TXT", "new"}, {"NEWS.BAK", "old"}}},
      {"NEWS.TXT", {{"NEWS.TXT", "old"}, {"news.txt", "stale"}}, {{"NEWS.TXT", "new"}, {"NEWS.BAK", "old"}}},
      {"NEWS", {{"NEWS", "old"}}, {{"NEWS", "new"}, {"NBAK", "old"}}},
      {"TXT", {{"TXT", "old"}, {"BAK", "older"}}, {{"TXT", "new"}, {"BAK", "old"}}},
      // A name ending in BAK is its own backup: no backup remains.
      {"NEWSBAK", {{"NEWSBAK", "old"}}, {{"NEWSBAK", "new"}}},
      // No news file: the old backup still goes.
      {"NEWS.TXT", {{"NEWS.BAK", "older"}}, {{"NEWS.TXT", "new"}}},
      {"NEWS.TXT", {}, {{"NEWS.TXT", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.news_name) + ", " + std::to_string(c.before.size()) + " files before");
    std::filesystem::remove_all(temp_.path() / "c/TriBBS/Txt");
    temp_.MakeDirectory("c/TriBBS/Txt");
    PutNewsDirectory(c.before);
    config_.NewsFileName = c.news_name;
    HostDosFiles files = Host();
    EXPECT_EQ(Write(files), 0);
    Files expected = c.after;
    for (auto& [name, content] : expected)
      if (content == "new") content = NewContent();
    EXPECT_EQ(NewsDirectory(), expected);
    EXPECT_EQ(files.CurrentLocation(), (DosLocation{'C', "\\Work"}));
  }
}

TEST_F(WriteNewsFileTest, TheStandardHeaderKeepsThePreparedDateAndLayoutAReadsItAgain) {
  HostDosFiles files = Host();  // its clock says 6 March
  ASSERT_EQ(Write(files), 0);
  EXPECT_NE(temp_.Get("c/TriBBS/Txt/NEWS.TXT").find("05. Mrz. 1997 "), std::string::npos);
  config_.DateStyle = "A";
  ASSERT_EQ(Write(files), 0);
  EXPECT_NE(temp_.Get("c/TriBBS/Txt/NEWS.TXT").find("03-06-1997 "), std::string::npos);
}

TEST_F(WriteNewsFileTest, BadNamesAndDirectoriesChangeNothing) {
  struct Case {
    const char* directory;
    const char* news_name;
    int number;
    DosLocation left_at;
  };
  const Case cases[] = {
      {"c:\\tribbs\\txt", "AB", 5, {'C', "\\Work"}},    {"", "NEWS.TXT", 5, {'C', "\\Work"}},
      {"Q:\\TXT", "NEWS.TXT", 76, {'C', "\\Work"}},     {"\\TRIBBS\\TXT", "NEWS.TXT", 76, {'C', "\\Work"}},
      {"C:\\NOWHERE", "NEWS.TXT", 76, {'C', "\\Work"}}, {"C:\\TRIBBS\\T?T", "NEWS.TXT", 76, {'C', "\\Work"}},
  };
  PutNewsDirectory({{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " " + c.news_name);
    config_.NewsDirectory = c.directory;
    config_.NewsFileName = c.news_name;
    HostDosFiles files = Host();
    EXPECT_EQ(Write(files), c.number);
    EXPECT_EQ(NewsDirectory(), (Files{{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}}));
    EXPECT_EQ(files.CurrentLocation(), c.left_at);
  }
}

// A link, a directory or a FIFO at the news file's name, in any spelling,
// is refused with error 75 before anything changes: nothing is written
// through a link, and the old backup stays.
TEST_F(WriteNewsFileTest, OnlyAnOrdinaryFileAtTheNewsFileNameIsReplaced) {
  const std::filesystem::path dir = temp_.path() / "c/TriBBS/Txt";
  const std::function<void()> plant[] = {
      [&] { std::filesystem::create_symlink(temp_.path() / "victim", dir / "NEWS.TXT"); },
      [&] { std::filesystem::create_symlink("NOWHERE.TXT", dir / "NEWS.TXT"); },
      [&] { std::filesystem::create_directory(dir / "NEWS.TXT"); },
      [&] { ASSERT_EQ(::mkfifo((dir / "NEWS.TXT").c_str(), 0600), 0); },
      [&] {
        temp_.Put("c/TriBBS/Txt/NEWS.TXT", "old");
        std::filesystem::create_symlink(temp_.path() / "victim", dir / "news.txt");
      },
  };
  int planted = 0;
  for (const auto& put : plant) {
    SCOPED_TRACE("plant " + std::to_string(++planted));
    std::filesystem::remove_all(dir);
    temp_.MakeDirectory("c/TriBBS/Txt");
    temp_.Put("victim", "not news");
    PutNewsDirectory({{"NEWS.BAK", "older"}});
    put();
    const auto before = testing::Tree(dir);
    HostDosFiles files = Host();
    EXPECT_EQ(Write(files), 75);
    EXPECT_EQ(testing::Tree(dir), before);
    EXPECT_EQ(temp_.Get("victim"), "not news");
  }
}

// A wildcard in the news file's name is refused as the rename refuses
// it, before the old backup or any match of it goes.
TEST_F(WriteNewsFileTest, AWildcardNewsFileNameChangesNothing) {
  const Files before{{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}, {"NAWS.BAK", "x"}, {"NEWS.OLD", "y"}};
  PutNewsDirectory(before);
  for (const char* name : {"N?WS.TXT", "N*.TXT", "Q*.TXT"}) {
    SCOPED_TRACE(name);
    config_.NewsFileName = name;
    HostDosFiles files = Host();
    EXPECT_EQ(Write(files), 64);
    EXPECT_EQ(NewsDirectory(), before);
    // The failure leaves the news directory current.
    EXPECT_EQ(files.CurrentLocation(), (DosLocation{'C', "\\TriBBS\\Txt"}));
  }
}

// Failures while the new file is written leave the old files as they were
// and no temporary file.
TEST_F(WriteNewsFileTest, FailuresWhileWritingLeaveTheOldFiles) {
  struct Case {
    SystemCall call;
    int host_errno;
    int number;
    Persist persist = Persist::kOnce;
  };
  // A failed close of a file only read loses nothing: the close that
  // fails from then on is that of the new file.
  for (Case c :
       {Case{SystemCall::kOpen, EACCES, 75}, Case{SystemCall::kOpen, EROFS, 70},
        Case{SystemCall::kWrite, ENOSPC, 61}, Case{SystemCall::kWrite, EIO, 57},
        Case{SystemCall::kFsync, EIO, 57}, Case{SystemCall::kClose, EDQUOT, 61, Persist::kFromThenOn}}) {
    SCOPED_TRACE(std::string(testing::SystemCallName(c.call)) + " errno " + std::to_string(c.host_errno));
    PutNewsDirectory({{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}});
    FaultSystemCalls calls;
    HostDosFiles files = Host(calls);
    calls.FailAt(1, c.host_errno, c.persist, c.call);
    EXPECT_EQ(Write(files), c.number);
    EXPECT_EQ(NewsDirectory(), (Files{{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}}));
  }
}

TEST_F(WriteNewsFileTest, AFullDisk) {
  testing::SmallTmpfs disk(temp_.path() / "c/TriBBS/Txt", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  PutNewsDirectory({{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}});
  {  // Fill the disk to the last byte.
    std::FILE* filler = std::fopen((temp_.path() / "c/TriBBS/Txt/FILLER").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::setvbuf(filler, nullptr, _IONBF, 0);
    while (std::fputc('x', filler) != EOF) {
    }
    std::fclose(filler);
  }
  std::string filler = temp_.Get("c/TriBBS/Txt/FILLER");
  HostDosFiles files = Host();
  EXPECT_EQ(Write(files), 61);
  EXPECT_EQ(NewsDirectory(), (Files{{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}, {"FILLER", filler}}));
}

TEST_F(WriteNewsFileTest, AReadOnlyNewsDirectory) {
  testing::SmallTmpfs disk(temp_.path() / "c/TriBBS/Txt", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  PutNewsDirectory({{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}});
  ASSERT_TRUE(disk.MakeReadOnly());
  HostDosFiles files = Host();
  EXPECT_EQ(Write(files), 70);
  EXPECT_EQ(NewsDirectory(), (Files{{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}}));
}

// A set-up that the commit cannot finish in is refused before the first
// change: the news file and the backup are the bytes they were, and no
// hidden file is left.  (The DOS order deleted the old backup first.)
TEST_F(WriteNewsFileTest, ASetUpTheCommitCannotFinishInChangesNothing) {
  const std::filesystem::path dir = temp_.path() / "c/TriBBS/Txt";
  std::string skipped;
  for (const testing::CommitTrap& trap : testing::CommitTraps()) {
    SCOPED_TRACE(trap.name);
    std::filesystem::remove_all(dir);
    temp_.MakeDirectory("c/TriBBS/Txt");
    PutNewsDirectory({{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}});
    testing::Undo undo;
    if (!trap.lay(dir, undo)) {
      skipped += std::string(" ") + trap.name + ";";
      continue;
    }
    const auto before = testing::Tree(dir);
    auto run = [&] {
      HostDosFiles files = Host();
      return Write(files);
    };
    EXPECT_EQ(trap.as_other_user ? testing::ExitCodeAsOtherUser(run) : run(), trap.number);
    EXPECT_EQ(testing::Tree(dir), before);
  }
  if (!skipped.empty()) std::printf("not laid here (needs root and ext4 or tmpfs):%s\n", skipped.c_str());
}

// A full disk, of blocks or of inodes, at each step of the commit: the
// new file's blocks, its inode, the old news's second name (a link takes
// an inode on tmpfs; a copy, where links fail, blocks and an inode).  The
// run either ends well or fails with 61, the old files as they were.
TEST_F(WriteNewsFileTest, AFullDiskAtEachStepOfTheCommit) {
  const std::filesystem::path dir = temp_.path() / "c/TriBBS/Txt";
  testing::SmallTmpfs disk(dir, "size=64k,nr_inodes=32");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  int succeeded = 0, failed = 0;
  for (bool links : {true, false})
    for (int spare_pages : {0, 1, 2})
      for (int spare_inodes : {0, 1, 2, 3}) {
        SCOPED_TRACE((links ? "links, " : "no links, ") + std::to_string(spare_pages) + " pages and " +
                     std::to_string(spare_inodes) + " inodes free");
        for (const std::string& name : temp_.Names("c/TriBBS/Txt")) std::filesystem::remove(dir / name);
        PutNewsDirectory({{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}});
        {  // Fill the blocks, then give back what is to be spare.
          std::FILE* filler = std::fopen((dir / "FILLER").c_str(), "wb");
          ASSERT_NE(filler, nullptr);
          std::setvbuf(filler, nullptr, _IONBF, 0);
          const std::string page(4096, 'x');
          while (std::fwrite(page.data(), 1, page.size(), filler) == page.size()) {
          }
          std::fclose(filler);
          const auto size = std::filesystem::file_size(dir / "FILLER");
          std::filesystem::resize_file(dir / "FILLER", size / 4096 * 4096 - 4096u * spare_pages);
        }
        int inodes = 0;
        while (true) {  // fill the inodes, then give back the spare ones
          const std::string name = "I" + std::to_string(inodes);
          const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          if (fd < 0) break;
          ::close(fd);
          ++inodes;
        }
        for (int i = 0; i < spare_inodes && inodes > 0; ++i)
          std::filesystem::remove(dir / ("I" + std::to_string(--inodes)));
        const Files before = NewsDirectory();
        FaultSystemCalls calls;
        if (!links) calls.FailAt(1, EPERM, Persist::kFromThenOn, SystemCall::kLink);
        HostDosFiles files = Host(calls);
        const int number = Write(files);
        Files after = NewsDirectory();
        if (number == 0) {
          ++succeeded;
          EXPECT_EQ(after["NEWS.TXT"], NewContent());
          EXPECT_EQ(after["NEWS.BAK"], "old");
          EXPECT_EQ(after.size(), before.size());
        } else {
          ++failed;
          EXPECT_EQ(number, 61);
          EXPECT_EQ(after, before);
        }
      }
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
}

// A file system without hard links (FAT), as the fault table sees it:
// every link is refused with EPERM, after the faults it injects.
class NoHardLinks final : public FaultSystemCalls {
 public:
  int Link(const char* from, const char* to) override {
    if (!Fails(SystemCall::kLink, {from, to})) errno = EPERM;
    return -1;
  }
};

// Every system call of a whole WriteNewsFile made to fail in turn, once
// and from then on, with hard links and without (the old news copied).
// Until the new file has the news file's name, a failure leaves the news
// file and the backup the bytes they were (and, failing once, no hidden
// file); after it, the news file is the new one and the backup the older
// one or the old news.  The backup is never lost.
TEST_F(WriteNewsFileTest, EveryFailingSystemCallKeepsNewsAndBackup) {
  struct Case {
    int host_errno;
    int number;
    Persist persist;
  };
  for (bool links : {true, false})
    for (Case c : {Case{EIO, 57, Persist::kOnce}, Case{ENOSPC, 61, Persist::kOnce},
                   Case{ENOMEDIUM, 71, Persist::kOnce}, Case{EIO, 57, Persist::kFromThenOn},
                   Case{EROFS, 70, Persist::kFromThenOn}}) {
      int walked = 0;
      for (int n = 1;; ++n) {
        std::string trace =
            std::string(links ? "links, " : "no links, ") + "errno " + std::to_string(c.host_errno) +
            (c.persist == Persist::kOnce ? " once" : " from then on") + ", call " + std::to_string(n);
        SCOPED_TRACE(trace);
        std::filesystem::remove_all(temp_.path() / "c/TriBBS/Txt");
        temp_.MakeDirectory("c/TriBBS/Txt");
        PutNewsDirectory({{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}});
        std::unique_ptr<FaultSystemCalls> chosen =
            links ? std::make_unique<FaultSystemCalls>() : std::make_unique<NoHardLinks>();
        FaultSystemCalls& calls = *chosen;
        HostDosFiles files = Host(calls);
        calls.FailAt(n, c.host_errno, c.persist);
        const int number = Write(files);
        Files left = NewsDirectory();
        if (!calls.failed()) {
          EXPECT_EQ(number, 0);
          EXPECT_EQ(left, (Files{{"NEWS.TXT", NewContent()}, {"NEWS.BAK", "old"}}));
          EXPECT_GT(walked, 20) << "the walk covered too little: " << calls.LogText();
          break;
        }
        ++walked;
        if (number == 0) {
          // A failure the run could shrug off (a close of a file only read).
          EXPECT_EQ(left, (Files{{"NEWS.TXT", NewContent()}, {"NEWS.BAK", "old"}})) << calls.LogText();
          continue;
        }
        EXPECT_EQ(number, c.number) << calls.LogText();
        if (c.persist == Persist::kFromThenOn)
          std::erase_if(left, [](const auto& file) {
            return file.first.starts_with(".tidings-");  // nothing can remove them
          });
        if (left["NEWS.TXT"] == "old") {
          EXPECT_EQ(left, (Files{{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}})) << calls.LogText();
        } else {
          EXPECT_EQ(left["NEWS.TXT"], NewContent()) << calls.LogText();
          EXPECT_TRUE(left["NEWS.BAK"] == "older" || left["NEWS.BAK"] == "old") << calls.LogText();
          EXPECT_EQ(left.size(), 2u) << calls.LogText();
        }
      }
    }
}

}  // namespace
}  // namespace tidings
