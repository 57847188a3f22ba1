// A set-id intro trusts nothing of its environment: with a library planted
// where LD_PRELOAD, LD_LIBRARY_PATH or SDL_DYNAMIC_API point, and a
// dbus-launch planted first on PATH for the session bus's autolaunch, a
// set-uid copy (owned by the other user of test_support, run by root)
// refuses the window with its message and loads or runs none of them;
// its files it writes as ever.  The same plants in a copy without the
// set-id bit are loaded: the plants work, so their absence means something.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_program_run.h"
#include "test_support/sanitizers.h"

namespace intro::testing {
namespace {

namespace fs = std::filesystem;
using tidings::testing::kOtherGroup;
using tidings::testing::kOtherUser;

class SetIdTest : public RealProgramsTest {
 protected:
  void SetUp() override {
    RealProgramsTest::SetUp();
    if (IsSkipped()) return;
    if (!tidings::testing::CanActAsOtherUser()) GTEST_SKIP() << "needs root, to make a set-uid copy";
#ifdef HARBOR_UNDER_ASAN
    GTEST_SKIP() << "the sanitizers' runtime cannot run set-id (LeakSanitizer fails in it)";
#endif
    // binfmt_misc starts the emulator with the caller's rights: no program
    // runs set-id there.
    if (HARBOR_UNDER_EMULATOR) GTEST_SKIP() << "under an emulator no program runs set-id";
    // All of it reachable by the other user, as an attacker's plants would be.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    fs::create_directories(planted_ / "lib");
    fs::copy_file(PLANTED_LIBRARY, planted_ / "evil.so");
    fs::copy_file(PLANTED_LIBRARY, planted_ / "lib/libSDL2-2.0.so.0");
    WriteFile((planted_ / "dbus-launch").string(),
              Bytes("#!/bin/sh\necho program >> '" + marker_ + "'\nexit 1\n"));
    for (const auto& entry : fs::recursive_directory_iterator(planted_)) ::chmod(entry.path().c_str(), 0755);
    ::chmod(planted_.c_str(), 0755);

    set_id_ = CopyOfIntro("Trust no environment.", dir_.File("set-id-intro"));
    plain_ = CopyOfIntro("Trust no environment.", dir_.File("plain-intro"));
    ASSERT_EQ(::chown(set_id_.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chmod(set_id_.c_str(), 04755), 0);
  }

  // Runs `program` with `args` in exactly the environment `env` (plus the
  // marker's name); whether anything planted left its mark.
  struct Outcome {
    int exit_code = -1;
    std::string err;
    bool planted_ran = false;
  };
  Outcome Run(const std::string& program, const std::vector<std::string>& args,
              std::vector<std::string> env) {
    fs::remove(marker_);
    env.push_back("PLANTED_MARKER=" + marker_);
    const std::string err_path = dir_.File("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      const int in = ::open("/dev/null", O_RDWR),
                err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || err < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(in, 1);
      ::dup2(err, 2);
      ::alarm(30);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::vector<std::uint8_t> err = ReadFile(err_path);
    outcome.err.assign(err.begin(), err.end());
    outcome.planted_ran = fs::exists(marker_);
    return outcome;
  }

  fs::path planted_ = dir_.path() / "planted";
  std::string marker_ = dir_.File("marker");
  std::string set_id_, plain_;
};

TEST_F(SetIdTest, ASetIdIntroLoadsAndRunsNothingTheEnvironmentPlants) {
  const std::string planted = planted_.string();
  // Without a session bus of its own, one would be autolaunched for the
  // display; the display need not exist for the plants to be reached (and
  // with x11 the only driver, a copy that loads SDL gives up at once).
  const std::vector<std::string> base = {"PATH=" + planted + ":/usr/bin:/bin", "DISPLAY=:97",
                                         "SDL_VIDEODRIVER=x11", "HOME=" + dir_.path().string()};
  void* sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  const bool sdl_installed = sdl != nullptr;
  if (sdl != nullptr) ::dlclose(sdl);
  struct Case {
    const char* what;
    std::string variable;  // planted on top of `base`; empty: only the PATH
    bool plain_copy_loads_it;
  };
  const std::vector<Case> cases = {
      {"LD_PRELOAD", "LD_PRELOAD=" + planted + "/evil.so", true},
      {"a libSDL2 on LD_LIBRARY_PATH", "LD_LIBRARY_PATH=" + planted + "/lib", true},
      {"SDL_DYNAMIC_API", "SDL_DYNAMIC_API=" + planted + "/evil.so", sdl_installed},
      {"dbus-launch on PATH, no session bus", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = base;
    if (!c.variable.empty()) env.push_back(c.variable);
    const Outcome set_id = Run(set_id_, {"--display=window"}, env);
    EXPECT_EQ(set_id.exit_code, 1) << set_id.err;
    EXPECT_NE(set_id.err.find("a set-id intro opens no window"), std::string::npos) << set_id.err;
    EXPECT_FALSE(set_id.planted_ran) << ReadFile(marker_).size();
    if (c.plain_copy_loads_it) {
      EXPECT_TRUE(Run(plain_, {"--display=window"}, env).planted_ran) << "the plant does not work";
    }
  }
  // Its files it writes as ever, with every plant in place.
  std::vector<std::string> env = base;
  env.insert(env.end(), {"LD_PRELOAD=" + planted + "/evil.so", "LD_LIBRARY_PATH=" + planted + "/lib",
                         "SDL_DYNAMIC_API=" + planted + "/evil.so"});
  const Outcome ans = Run(set_id_, {"--ans", dir_.File("set-id.ans")}, env);
  EXPECT_EQ(ans.exit_code, 0) << ans.err;
  EXPECT_FALSE(ans.planted_ran);
  EXPECT_TRUE(fs::is_regular_file(dir_.File("set-id.ans")));
}

}  // namespace
}  // namespace intro::testing
