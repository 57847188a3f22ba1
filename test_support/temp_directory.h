// A temporary host directory for file-layer tests, removed with all it
// holds, and small helpers to put files in it and look at what is left.
#pragma once

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tidings::testing {

// The whole content of a file, read through the file layer.
template <typename Files>
std::string ReadWhole(Files& files, std::string_view name) {
  auto file = files.OpenInputFile(name);
  std::string content;
  char buffer[4096];
  while (std::size_t got = file->Read(buffer)) content.append(buffer, got);
  return content;
}

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tidings-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  void MakeDirectory(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
  }
  void Put(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(path_ / relative, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Get(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& relative) const { return std::filesystem::exists(path_ / relative); }
  // The names in a directory below this one, hidden ones included.
  std::set<std::string> Names(const std::string& relative = ".") const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_ / relative))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Runs `action` in a child process and returns its exit code, or -1 when
// it has not ended after `limit_s` seconds (it is killed then): for calls
// that must not block the run.
template <typename Action>
int ExitCodeInChild(Action action, unsigned limit_s = 5) {
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    alarm(limit_s);
    _exit(action());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A small tmpfs mounted on a directory, when the host lets us mount one
// (as root in a container that allows it); unmounted on destruction.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::filesystem::path& where, const char* options) : where_(where) {
    mounted_ = ::mount("tidings-test", where.c_str(), "tmpfs", 0, options) == 0;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace tidings::testing
