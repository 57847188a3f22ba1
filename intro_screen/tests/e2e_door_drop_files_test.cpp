// Every drop file kind through the real intro: a valid one plays, a
// broken one is named on standard error and nothing reaches the caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ansi/door_display.h"
#include "e2e_program_run.h"
#include "intro_fixtures.h"
#include "platform/file_descriptor.h"

namespace intro {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using DropFileProgramTest = testing::IntroProgramTest;

// The door's first frame and more.
constexpr std::size_t kFrameBytes = 4000;
constexpr std::chrono::seconds kLimit{10};

// Every drop file kind through the real intro, the caller on a socket pair
// as standard input and output: a valid file plays until the caller hangs
// up; a broken one is named on standard error, with nothing on the line.
TEST_F(DropFileProgramTest, EveryKindPlaysAndABrokenOneIsNamed) {
  std::vector<std::string> door_sys(52, "0");
  door_sys[0] = "COM1:";
  door_sys[19] = "GR";
  door_sys[18] = "30";
  std::vector<std::string> chain(31, "0");
  chain[13] = "1";
  chain[15] = "1800";
  chain[20] = "KB";
  const auto lines = [](const std::vector<std::string>& l) {
    std::string text;
    for (const std::string& line : l) text += line + "\r\n";
    return text;
  };
  struct Case {
    const char* name;
    std::string valid, broken, problem;
  };
  std::vector<std::string> broken_chain = chain;
  broken_chain[13] = "yes";
  const Case cases[] = {
      {"DOOR32.SYS", "0\r\n0\r\n0\r\nB\r\n1\r\nN\r\nh\r\n10\r\n30\r\n1\r\n1\r\n", "0\r\n0\r\n",
       "DOOR32.SYS: a DOOR32.SYS has 11 lines, this one 2"},
      {"DOOR.SYS", lines(door_sys), "COM1:\r\n", "DOOR.SYS: a DOOR.SYS has 21 to 52 lines, this one 1"},
      {"DORINFO1.DEF",
       "B\r\nS\r\nO\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nJANE\r\nCALLER\r\nX\r\n1\r\n30\r\n30\r\n-1\r\n",
       "B\r\nS\r\nO\r\nLPT1\r\n0\r\n0\r\nJ\r\nC\r\nX\r\n1\r\n30\r\n30\r\n",
       "DORINFO1.DEF: line 4 (COM port) should be COM0 to COM255, not 'LPT1'"},
      {"CHAIN.TXT", lines(chain), lines(broken_chain),
       "CHAIN.TXT: line 14 (ANSI) should be a number from 0 to 1, not 'yes'"},
      {"TRIBBS.SYS", lines({"1", "JANE", "pw", "10", "N", "Y", "30", "-",  "-", "-", "1",
                            "0", "0",    "0",  "N",  "N", "B", "S",  "jc", "0", "N"}),
       lines(
           {"1", "JANE", "pw", "10", "N", "?", "30", "-", "-", "-", "1", "0", "0", "0", "N", "N", "B", "S"}),
       "TRIBBS.SYS: line 6 (ANSI) should be Y or N, not '?'"},
      {"BBSDEV.DRP", "node=1\nalias=jc\ncharset=cp437\n", "node=one\n",
       "BBSDEV.DRP: line 1 (node) should be a number from 0 to 2147483647, not 'one'"},
  };
  // The doors all start at once (each may wait a moment for the caller's
  // screen size), then each call is looked at.
  struct Call {
    const Case* c;
    bool valid;
    pid_t pid = 0;
    platform::UniqueFd line;
    std::string err_path;
  };
  std::vector<Call> calls;
  for (const Case& c : cases) {
    const std::filesystem::path node = dir_.path() / c.name;
    for (const bool valid : {true, false}) {
      std::filesystem::create_directories(node / (valid ? "valid" : "broken"));
      const std::string path = (node / (valid ? "valid" : "broken") / c.name).string();
      testing::WriteFile(path, testing::Bytes(valid ? c.valid : c.broken));
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      Call& call = calls.emplace_back(Call{&c, valid, 0, platform::UniqueFd(pair[0]), {}});
      platform::UniqueFd door_end(pair[1]);
      call.err_path = (node / (valid ? "valid.err" : "broken.err")).string();
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, door_end.get(), 0);
      posix_spawn_file_actions_adddup2(&actions, door_end.get(), 1);
      posix_spawn_file_actions_addopen(&actions, 2, call.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      std::vector<std::string> args = {intro_, "--door", path, "--seconds", "20"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ASSERT_EQ(posix_spawn(&call.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
    }
  }
  for (Call& call : calls) {
    SCOPED_TRACE(std::string(call.c->name) + (call.valid ? ", valid" : ", broken"));
    std::string got;
    // What reaches the caller, until the door's frames or its end.
    const auto deadline = Clock::now() + kLimit;
    char buffer[8192];
    for (ssize_t n = 1; n > 0 && got.size() < kFrameBytes && Clock::now() < deadline;) {
      pollfd in{call.line.get(), POLLIN, 0};
      if (poll(&in, 1, 100) != 1) continue;
      n = read(call.line.get(), buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    call.line.Reset();  // the caller hangs up
    int status = 0;
    waitpid(call.pid, &status, 0);
    const std::string err = ReadText(call.err_path);
    if (call.valid) {
      EXPECT_TRUE(got.size() >= kFrameBytes && got.find(kDoorEnterBytes) != std::string::npos)
          << got.size() << " bytes; " << err;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(err.find(call.c->problem), std::string::npos) << err;
      EXPECT_EQ(got, "") << "nothing on the caller's line";
    }
  }
}

}  // namespace
}  // namespace intro
