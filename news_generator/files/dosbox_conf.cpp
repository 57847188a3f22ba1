// The drive map of a DOSBox configuration's [autoexec] mount lines.
//
// How DOSBox reads them, and so how they are read here:
//  - The file is "[section]" headings and their lines; lines that begin
//    with "#" or "%" are comments.  The lines of [autoexec] are DOS
//    commands, run in order: one "@" in front only hides the echo (a
//    second one is part of the command's name), and "rem" lines are
//    comments.
//  - Redirections are taken out of a command line before it runs, outside
//    double quotes: ">", ">>" and "<" with the file name after them (blanks
//    between allowed), wherever they stand; "|" ends the command, the rest
//    going to the next one.  "mount c /srv/bbs > nul" is a mount of C.
//  - A control byte in a line (tab aside) is dropped, or ends the line,
//    depending on where DOSBox meets it; a mount line holding one is
//    reported and not taken rather than guessed at.
//  - MOUNT (also MOUNT.COM, Z:\MOUNT.COM) takes the drive letter ("c" or
//    "c:") and the host directory; options can stand anywhere: -t TYPE
//    (dir, floppy, cdrom), -label, -freesize, -size and -usecd with a
//    value, and value-less ones such as -ro.  "mount -u D" unmounts D, and
//    MOUNT alone lists the drives.
//  - Words are separated by blanks; a word that begins with a double quote
//    runs to the next one, blanks included.  A leading "~" is the home
//    directory.
//  - A drive that is mounted already is not mounted again.
#include "files/dosbox_conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/cp437.h"

namespace tidings {

namespace {

constexpr std::string_view kConfVariable = "TIDINGS_DOSBOX_CONF=";
constexpr std::string_view kHomeVariable = "HOME=";
constexpr std::array<std::string_view, 5> kOptionsWithValue = {"-t", "-label", "-freesize", "-size",
                                                               "-usecd"};
constexpr std::array<std::string_view, 10> kFlags = {"-ro",      "-q",        "-nocachedir", "-norecursive",
                                                     "-ioctl",   "-ioctl_dx", "-ioctl_dio",  "-ioctl_mci",
                                                     "-noioctl", "-aspi"};
constexpr std::array<std::string_view, 3> kDirectoryTypes = {"dir", "floppy", "cdrom"};
// Far more than any DOSBox configuration holds (DOSBox's own is about 10 KB).
constexpr std::size_t kMostConfigurationBytes = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  return out;
}

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The words of a command line; a problem when a quote is not closed or
// stands inside a word.
struct Words {
  std::vector<std::string> words;
  std::string problem;
};
Words SplitWords(std::string_view line) {
  Words result;
  std::size_t i = 0;
  while (i < line.size()) {
    if (IsBlank(line[i])) {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        result.problem = "a double quote is not closed";
        return result;
      }
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
      if (i < line.size() && !IsBlank(line[i])) {
        result.problem = "a quoted name runs on into a word";
        return result;
      }
    } else {
      while (i < line.size() && !IsBlank(line[i])) {
        if (line[i] == '"') {
          result.problem = "a double quote stands inside a word";
          return result;
        }
        word += line[i++];
      }
    }
    result.words.push_back(std::move(word));
  }
  return result;
}

// The command line with its redirections taken out, as DOSBox's shell
// does before it runs a command.
std::string WithoutRedirections(std::string_view line) {
  std::string command;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (quoted || (c != '>' && c != '<' && c != '|')) {
      command += c;
      ++i;
      continue;
    }
    if (c == '|') break;
    // ">" or ">>" or "<", blanks, and the file name up to a blank.
    i += c == '>' && i + 1 < line.size() && line[i + 1] == '>' ? 2 : 1;
    while (i < line.size() && IsBlank(line[i])) ++i;
    while (i < line.size() && !IsBlank(line[i]) && line[i] != '<' && line[i] != '|') ++i;
  }
  return command;
}

// A control byte, tab aside.
bool IsControl(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F'; }

std::string ByteName(char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  return std::string("the control byte ") + kHex[byte >> 4] + kHex[byte & 15] + "h";
}

// The command of an autoexec line, without a "Z:\" in front or ".COM" behind.
std::string CommandName(std::string_view word) {
  std::string name = Lower(word);
  if (name.starts_with("z:\\")) {
    name.erase(0, 3);
  } else if (name.starts_with("z:")) {
    name.erase(0, 2);
  }
  if (name.ends_with(".com")) name.resize(name.size() - 4);
  return name;
}

// "c" or "c:" as the drive letter 'C'.
std::optional<char> DriveLetter(std::string_view word) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return std::nullopt;
  const char letter = static_cast<char>(Cp437ToUpper(static_cast<std::uint8_t>(word[0])));
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter;
}

class MountReader {
 public:
  explicit MountReader(std::optional<std::string_view> home) : home_(home) {}

  void ReadLine(int number, std::string_view raw) {
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == '%') return;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      in_autoexec_ =
          Lower(Trim(line.substr(1, close == std::string_view::npos ? close : close - 1))) == "autoexec";
      return;
    }
    if (!in_autoexec_) return;
    if (line.front() == '@') line = Trim(line.substr(1));
    const std::string command_line = WithoutRedirections(line);
    line = Trim(command_line);
    const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
    if (const auto control = std::find_if(line.begin(), line.end(), IsControl); control != line.end()) {
      // Where DOSBox drops the byte, the line may still be a mount.
      std::string name(line.substr(0, end));
      std::erase_if(name, IsControl);
      const std::string command = CommandName(name);
      if (command == "mount" || command == "imgmount")
        Problem(number, raw,
                "it holds " + ByteName(*control) +
                    ", which DOSBox drops or ends the line at (retype the line in a text editor)");
      return;
    }
    const std::string command = CommandName(line.substr(0, end));
    if (command == "imgmount") {
      Problem(number, raw, "it mounts a disk image, whose files tidings cannot reach");
      return;
    }
    if (command != "mount") return;
    Words words = SplitWords(line.substr(end));
    if (!words.problem.empty()) {
      Problem(number, raw, words.problem);
      return;
    }
    ReadMount(number, raw, words.words);
  }

  DosboxMounts Result() && { return std::move(mounts_); }

 private:
  void Problem(int number, std::string_view raw, std::string reason) {
    mounts_.problems.push_back({number, std::string(Trim(raw)), std::move(reason)});
  }

  void ReadMount(int number, std::string_view raw, const std::vector<std::string>& words) {
    bool unmount = false;
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string option = Lower(words[i]);
      if (!option.starts_with("-")) {
        arguments.push_back(words[i]);
      } else if (option == "-u") {
        unmount = true;
      } else if (OneOf(kFlags, option)) {
        continue;
      } else if (OneOf(kOptionsWithValue, option)) {
        if (++i == words.size()) return Problem(number, raw, option + " lacks its value");
        if (option == "-t" && !OneOf(kDirectoryTypes, Lower(words[i])))
          return Problem(number, raw, "the drive type " + words[i] + " is no host directory");
      } else {
        return Problem(number, raw, "the option " + words[i] + " is unknown");
      }
    }
    if (arguments.empty() && !unmount) return;  // lists the drives
    const std::optional<char> letter = arguments.empty() ? std::nullopt : DriveLetter(arguments[0]);
    if (unmount) {
      if (!letter || arguments.size() != 1)
        return Problem(number, raw, "it names no single drive to unmount");
      mounts_.drives.erase(*letter);
      return;
    }
    if (arguments.size() != 2 || !letter)
      return Problem(number, raw, "it is not a drive letter and a directory");
    std::string directory = arguments[1];
    if (directory.starts_with("~")) {
      if (directory.size() > 1 && directory[1] != '/')
        return Problem(number, raw, "only ~ and ~/ stand for the home directory");
      if (!home_ || home_->empty())
        return Problem(number, raw, "~ stands for the home directory, and HOME is not set");
      directory.replace(0, 1, *home_);
    } else if (!directory.starts_with("/")) {
      return Problem(number, raw,
                     "the directory is relative, and DOSBox takes it from the directory it was started in "
                     "(give the whole path)");
    }
    if (mounts_.drives.contains(*letter))
      return Problem(
          number, raw,
          std::string("drive ") + *letter + " is mounted already, and DOSBox keeps the first mount");
    mounts_.drives[*letter] = AbsoluteHostPath(directory, "/");
  }

  std::optional<std::string_view> home_;
  bool in_autoexec_ = false;
  DosboxMounts mounts_;
};

// The whole text of the DOSBox configuration at `path`.  Only an ordinary
// file of a sensible size is read: a FIFO, a device or a directory in its
// place is refused at once instead of holding the run up or reading on
// without end.
std::string ReadConfigurationText(const std::string& path) {
  auto unreadable = [&path](std::string_view why) {
    return DosboxConfUnreadable("tidings: cannot read the DOSBox configuration " + path +
                                " (TIDINGS_DOSBOX_CONF): " + std::string(why) +
                                "; correct the name, or unset the variable");
  };
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) throw unreadable(std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) throw unreadable(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw unreadable("not an ordinary file");
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw unreadable(std::strerror(errno));
    if (got == 0) return text;
    if (text.size() + static_cast<std::size_t>(got) > kMostConfigurationBytes)
      throw unreadable("longer than " + std::to_string(kMostConfigurationBytes >> 20) +
                       " MiB, which no DOSBox configuration is");
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

DosboxMounts ReadDosboxMounts(std::string_view configuration, std::optional<std::string_view> home) {
  MountReader reader(home);
  int number = 1;
  for (std::size_t start = 0; start <= configuration.size(); ++number) {
    std::size_t end = configuration.find('\n', start);
    if (end == std::string_view::npos) end = configuration.size();
    reader.ReadLine(number, configuration.substr(start, end - start));
    start = end + 1;
  }
  return std::move(reader).Result();
}

RunDrives DrivesForRun(std::span<const std::string_view> environment, std::string_view working_directory) {
  std::optional<std::string_view> conf_path, home;
  for (std::string_view entry : environment) {
    if (entry.starts_with(kConfVariable)) conf_path = entry.substr(kConfVariable.size());
    if (entry.starts_with(kHomeVariable)) home = entry.substr(kHomeVariable.size());
  }
  RunDrives run;
  if (!conf_path || conf_path->empty()) {
    run.drives = DriveMapFromEnvironment(environment, working_directory);
    return run;
  }
  const std::string path = AbsoluteHostPath(*conf_path, working_directory);
  const std::string text = ReadConfigurationText(path);
  DosboxMounts mounts = ReadDosboxMounts(text, home);
  run.drives = std::move(mounts.drives);
  for (auto& [letter, directory] : DriveEntriesFromEnvironment(environment, working_directory))
    run.drives[letter] = directory;
  for (const DosboxLineProblem& problem : mounts.problems) {
    run.warnings.push_back("tidings: warning: " + path + ", line " + std::to_string(problem.line) + ": \"" +
                           problem.text + "\" is not taken: " + problem.reason + ".");
  }
  return run;
}

}  // namespace tidings
