// The three files tidings writes (the news file, the kept lines of a
// failed run, the web page of --preview --html), each through the real
// program, against what may stand in its place: a link planted by another
// user in that user's directory, a directory, a FIFO, and a full file
// system.  Whatever stands there, nothing is written through a link, the
// previous files are as they were and no temporary file is left; the run
// says why on standard error and never blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harbor_config.h"
#include "main_line/kept_lines.h"
#include "test_support/program_run.h"
#include "test_support/temp_directory.h"
#include "test_support/tidings_run_test.h"

namespace tidings {
namespace {

namespace fs = std::filesystem;
using testing::Launch;
using testing::Outcome;

constexpr uid_t kNobody = 65534;
constexpr const char* kStamp = "19970305-120000";

std::string NineLines() {
  std::string input;
  for (int i = 1; i <= 9; ++i) input += "output line " + std::to_string(i) + "\n";
  return input;
}

// Which file a case is about, and so the directory it lies in.
enum class Output { kNewsFile, kKeptLines, kWebPage };

struct Case {
  const char* name;
  Output output;
  // Puts something at the output's name, in its directory; none: leaves
  // the previous files alone.
  std::function<void(const fs::path& directory, const fs::path& victim)> plant;
  bool full_disk = false;
  int exit_code = 0;
  std::string err_holds;
};

// A symbolic link, owned by another user, at `name` in `directory`,
// pointing to the victim.
void PlantLink(const fs::path& directory, const std::string& name, const fs::path& victim) {
  fs::create_symlink(victim, directory / name);
  ASSERT_EQ(::lchown((directory / name).c_str(), kNobody, kNobody), 0);
}

void PlantFifo(const fs::path& directory, const std::string& name) {
  ASSERT_EQ(::mkfifo((directory / name).c_str(), 0666), 0);
}

// Fills the file system `directory` lies on to its last byte.
void FillUp(const fs::path& directory) {
  std::FILE* filler = std::fopen((directory / ".filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  std::setvbuf(filler, nullptr, _IONBF, 0);
  while (std::fputc('x', filler) != EOF) {
  }
  std::fclose(filler);
}

class OutputsTest : public testing::TidingsRunTest {
 protected:
  void SetUp() override {
    TidingsRunTest::SetUp();
    if (IsSkipped()) return;
    if (geteuid() != 0) GTEST_SKIP() << "planting files of another user needs root";
    if (!testing::OnPath("faketime")) GTEST_SKIP() << "faketime is not installed";
  }

  fs::path DirectoryOf(Output output) const {
    switch (output) {
      case Output::kNewsFile: return dir_.path() / "drive_c/TRIBBS/TXT";
      case Output::kKeptLines: return dir_.path() / "state/tidings";
      case Output::kWebPage: return dir_.path() / "pages";
    }
    return {};
  }
  // The key kept lines of work/HARBOR.CFG are named with.
  std::string KeptKey() const { return KeptLinesKey(dir_.str() + "/work/HARBOR.CFG"); }
  std::string NameOf(Output output) const {
    switch (output) {
      case Output::kNewsFile: return "NEWS.TXT";
      case Output::kKeptLines: return std::string("news-") + kStamp + "-" + KeptKey() + ".txt";
      case Output::kWebPage: return "news.html";
    }
    return {};
  }

  // The files of a run that writes `output`: the news directory with the
  // previous news and backup, the configuration, the board text to
  // preview, the directory for kept lines, the previous web page.
  void Lay(Output output) {
    dir_.MakeDirectory("drive_c/TRIBBS/TXT");
    dir_.MakeDirectory("work");
    dir_.MakeDirectory("state/tidings");
    dir_.MakeDirectory("pages");
    // The kept lines are kept only when the news cannot be written.
    dir_.Put("work/HARBOR.CFG",
             testing::HarborConfig(output == Output::kKeptLines ? "C:\\TRIBBS\\NOWHERE" : "C:\\TRIBBS\\TXT"));
    dir_.Put("work/BOARD.TXT", "@X0Eboard text\r\n");
    dir_.Put("victim", "precious");
  }
  void PutPreviousFiles() {
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.TXT", "old news");
    dir_.Put("drive_c/TRIBBS/TXT/NEWS.BAK", "older news");
    dir_.Put("pages/news.html", "old page");
  }

  Outcome RunFor(Output output) {
    Launch launch;
    launch.argv = {"faketime", "1997-03-05 12:00:00", exe_};
    if (output == Output::kWebPage) {
      launch.argv.insert(launch.argv.end(), {"--preview", "BOARD.TXT", "--html", "../pages/news.html"});
    } else {
      launch.argv.push_back("harbor.cfg");
      launch.input = NineLines();
    }
    launch.env = {
        DriveCMapping(), {"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}, {"XDG_STATE_HOME", dir_.str() + "/state"}};
    launch.working_dir = WorkDir();
    launch.time_limit = std::chrono::seconds(10);
    dir_.MakeDirectory("capture");
    return testing::RunProgram(launch, dir_.path() / "capture");
  }
};

TEST_F(OutputsTest, WhatStandsInAnOutputsPlaceIsNeverWrittenThrough) {
  auto link = [this](Output output) {
    return [this, output](const fs::path& directory, const fs::path& victim) {
      PlantLink(directory, NameOf(output), victim);
    };
  };
  auto a_directory = [this](Output output) {
    return [this, output](const fs::path& directory, const fs::path&) {
      fs::create_directory(directory / NameOf(output));
    };
  };
  auto a_fifo = [this](Output output) {
    return
        [this, output](const fs::path& directory, const fs::path&) { PlantFifo(directory, NameOf(output)); };
  };
  const std::string access =
      "tidings: error 75 (path/file access error): news file C:\\TRIBBS\\TXT\\NEWS.TXT";
  const std::string kept = "tidings: the nine lines typed are kept in ";
  const Case cases[] = {
      {"a link at the news file's name", Output::kNewsFile, link(Output::kNewsFile), false, 75,
       "is a symbolic link, which tidings neither writes through nor replaces"},
      {"a directory at the news file's name", Output::kNewsFile, a_directory(Output::kNewsFile), false, 75,
       access},
      {"a FIFO at the news file's name", Output::kNewsFile, a_fifo(Output::kNewsFile), false, 75,
       "is not an ordinary file (a FIFO, device or socket)"},
      {"a full news directory", Output::kNewsFile, nullptr, true, 61,
       "tidings: error 61 (disk full): news file C:\\TRIBBS\\TXT\\NEWS.TXT"},
      {"a link at the kept lines' name", Output::kKeptLines, link(Output::kKeptLines), false, 76,
       kept + dir_.str() + "/state/tidings/news-" + kStamp + "-" + KeptKey() + "-2.txt"},
      {"a full state directory", Output::kKeptLines, nullptr, true, 76,
       "tidings: the nine lines typed could not be kept (" + dir_.str() + "/state/tidings/news-" + kStamp +
           "-" + KeptKey() + ".txt: No space left on device); here they are"},
      {"a link at the page's name", Output::kWebPage, link(Output::kWebPage), false, 1,
       "tidings: the web page is not written: ../pages/news.html: is a symbolic link"},
      {"a directory at the page's name", Output::kWebPage, a_directory(Output::kWebPage), false, 1,
       "tidings: the web page is not written: ../pages/news.html: is a directory"},
      {"a FIFO at the page's name", Output::kWebPage, a_fifo(Output::kWebPage), false, 1,
       "tidings: the web page is not written: ../pages/news.html: is not an ordinary file"},
      {"a full page directory", Output::kWebPage, nullptr, true, 1,
       "tidings: the web page is not written: ../pages/news.html: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "drive_c");
    fs::remove_all(dir_.path() / "state");
    fs::remove_all(dir_.path() / "pages");
    Lay(c.output);
    const fs::path directory = DirectoryOf(c.output);
    std::optional<testing::SmallTmpfs> disk;
    if (c.full_disk) {
      disk.emplace(directory, "size=64k");
      if (!disk->mounted()) {
        ADD_FAILURE() << "cannot mount a tmpfs here";
        continue;
      }
    }
    PutPreviousFiles();
    // The directory is another user's, open to all as /tmp is, and what
    // stands in the output's place is that user's.
    ASSERT_EQ(::chown(directory.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(directory.c_str(), 01777), 0);
    if (c.plant) {
      fs::remove(directory / NameOf(c.output));  // the previous file makes way
      c.plant(directory, dir_.path() / "victim");
    }
    if (c.full_disk) FillUp(directory);
    const auto before = testing::Tree(directory);

    const Outcome outcome = RunFor(c.output);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    EXPECT_NE(outcome.err.find(c.err_holds), std::string::npos) << outcome.err;
    EXPECT_EQ(dir_.Get("victim"), "precious");
    auto after = testing::Tree(directory);
    if (c.output == Output::kKeptLines && !c.full_disk) {
      // The lines went to the next free name, whole.
      const std::string saved = std::string("news-") + kStamp + "-" + KeptKey() + "-2.txt";
      EXPECT_EQ(dir_.Get("state/tidings/" + saved), NineLines());
      std::erase_if(after, [&](const auto& entry) { return entry.first == saved; });
    }
    EXPECT_EQ(after, before) << "the previous files changed, or a temporary file is left";
  }
}

// Names that differ only in case are one name to DOS and to the board: a
// run leaves one news file and one backup, however many spellings of
// either it found.  The spelling the name finds (its exact spelling, else
// the first in byte order) becomes the backup.
TEST_F(OutputsTest, SpellingsOfTheNewsFileNameAreOneFile) {
  using Files = std::map<std::string, std::string>;
  struct Spellings {
    Files before;
    std::string backup;
  };
  const Spellings cases[] = {
      {{{"news.txt", "lower"}, {"News.Txt", "mixed"}}, "mixed"},
      {{{"NEWS.TXT", "upper"}, {"news.txt", "lower"}, {"NEWS.BAK", "older"}, {"news.bak", "older too"}},
       "upper"},
      {{{"news.txt", "lower"}, {"nEWS.bAK", "older"}}, "lower"},
  };
  for (const Spellings& c : cases) {
    SCOPED_TRACE(c.before.begin()->first + " and " + std::to_string(c.before.size() - 1) + " more");
    fs::remove_all(dir_.path() / "drive_c");
    Lay(Output::kNewsFile);
    for (const auto& [name, content] : c.before) dir_.Put("drive_c/TRIBBS/TXT/" + name, content);
    const Outcome outcome = RunFor(Output::kNewsFile);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(dir_.Names("drive_c/TRIBBS/TXT"), (std::set<std::string>{"NEWS.BAK", "NEWS.TXT"}));
    EXPECT_EQ(dir_.Get("drive_c/TRIBBS/TXT/NEWS.BAK"), c.backup);
  }
}

}  // namespace
}  // namespace tidings
