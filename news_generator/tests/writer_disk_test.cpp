// WriteNewsFile on temporary directories: the backup rotation, the return
// to the start directory, and what each failure leaves on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>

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

// Every system call of a whole WriteNewsFile made to fail in turn, once
// and from then on.  Whatever fails, the news file is the old one or the
// complete new one, or it has already become the backup; the old news is
// never lost, and a failure once leaves no temporary file.
TEST_F(WriteNewsFileTest, EveryFailingSystemCallLeavesOldOrNewNews) {
  struct Case {
    int host_errno;
    int number;
    Persist persist;
  };
  for (Case c : {Case{EIO, 57, Persist::kOnce}, Case{ENOSPC, 61, Persist::kOnce},
                 Case{EIO, 57, Persist::kFromThenOn}, Case{EROFS, 70, Persist::kFromThenOn}}) {
    bool completed = false;
    int walked = 0;
    for (int n = 1; !completed; ++n) {
      std::string trace = "errno " + std::to_string(c.host_errno) +
                          (c.persist == Persist::kOnce ? " once" : " from then on") + ", call " +
                          std::to_string(n);
      SCOPED_TRACE(trace);
      std::filesystem::remove_all(temp_.path() / "c/TriBBS/Txt");
      temp_.MakeDirectory("c/TriBBS/Txt");
      PutNewsDirectory({{"NEWS.TXT", "old"}, {"NEWS.BAK", "older"}});
      FaultSystemCalls calls;
      HostDosFiles files = Host(calls);
      calls.FailAt(n, c.host_errno, c.persist);
      int number = Write(files);
      completed = !calls.failed();
      Files left = NewsDirectory();
      if (completed) {
        EXPECT_EQ(number, 0);
        EXPECT_EQ(left, (Files{{"NEWS.TXT", NewContent()}, {"NEWS.BAK", "old"}}));
        EXPECT_GT(walked, 20) << "the walk covered too little: " << calls.LogText();
        break;
      }
      ++walked;
      if (number != 0) {
        EXPECT_EQ(number, c.number) << calls.LogText();
      }
      // The news file is linked to the backup name before the new file is
      // renamed over it, so it is never missing.
      bool has_news = left.count("NEWS.TXT") != 0;
      EXPECT_TRUE(has_news) << calls.LogText();
      if (has_news) {
        EXPECT_TRUE(left["NEWS.TXT"] == "old" || left["NEWS.TXT"] == NewContent()) << calls.LogText();
      } else {
        EXPECT_EQ(left["NEWS.BAK"], "old") << calls.LogText();
      }
      // While the news is still the old one, the backup is the older one or
      // already the old news's second name.
      if (has_news && left["NEWS.TXT"] == "old" && left.count("NEWS.BAK") != 0) {
        EXPECT_TRUE(left["NEWS.BAK"] == "older" || left["NEWS.BAK"] == "old") << calls.LogText();
      }
      std::size_t temporaries = 0;
      for (const auto& [name, content] : left) temporaries += name.starts_with(".tidings-");
      if (c.persist == Persist::kOnce) {
        EXPECT_EQ(temporaries, 0u) << calls.LogText();
      }
      if (number == 0) {
        EXPECT_EQ(left["NEWS.TXT"], NewContent()) << "a failure reported as success";
      }
    }
  }
}

}  // namespace
}  // namespace tidings
