// intro's command line, read and run.
#include "program/intro_command.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ansi/ad_file.h"
#include "ansi/ans_file.h"
#include "ansi/door_display.h"
#include "ansi/drop_file.h"
#include "images/gif_writer.h"
#include "images/image_display.h"
#include "images/png_writer.h"
#include "model/intro.h"
#include "platform/file_descriptor.h"
#include "platform/terminal_text.h"
#include "platform/utf8.h"
#include "program/end_signals.h"
#include "program/program_check.h"
#include "program/screen_displays.h"
#include "program_version.h"
#include "web/web_page.h"

namespace {

constexpr int kExitUsage = 64;
// How a door ended besides a key (0) and an error (1).
constexpr int kExitDoorTimeUp = 4;
constexpr int kExitDoorHangUp = 5;
constexpr long kMaxBps = 100000000;
constexpr long kMaxSeconds = 1000000;

// A line of --help: two blanks, the option, and what it does from column
// 23 on (or two blanks after a longer option).
void AppendHelpLine(std::string& text, std::string_view option, std::string_view what) {
  text += "  ";
  text += option;
  text.append(option.size() < 18 ? 20 - option.size() : 2, ' ');
  text += what;
  text += '\n';
}

// The display words as a sentence lists them: "a, b or c".
std::string DisplayWordsListed() {
  const std::vector<intro::DisplayWord> words = intro::DisplayWords();
  std::string listed;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) listed += i + 1 == words.size() ? " or " : ", ";
    listed += words[i].word;
  }
  return listed;
}

std::string UsageText() {
  std::string words, displays;
  for (const intro::DisplayWord& display : intro::DisplayWords()) {
    if (!words.empty()) words += '|';
    words += display.word;
    AppendHelpLine(displays, "--display=" + std::string(display.word), display.help);
  }
  return "Usage: intro [--display=" + words +
         "]\n"
         "       intro --frames N --png DIR\n"
         "       intro --frames N --gif FILE\n"
         "       intro --web DIR\n"
         "       intro --ans FILE [--frames N | --frame K] [--ice] [--utf8]\n"
         "       intro --ad FILE [--plain] [--utf8]\n"
         "       intro --door [DROPFILE] [--bps N] [--seconds N] [--ice] [--telnet|--raw]\n"
         "                    [--utf8] [--log FILE]\n"
         "\n"
         "Shows the HARBOR BBS advertisement until a key is pressed.\n"
         "\n" +
         displays +
         "                      (without --display: a window when one can be opened)\n"
         "  --frames N          write frames 0 to N as images instead (N 0-" +
         std::to_string(intro::kMaxFrame) +
         ");\n"
         "                      frame 0 is the still picture, frame k the k-th shown\n"
         "  --png DIR           ... as DIR/frame-0000.png, frame-0001.png ... (DIR is created)\n"
         "  --gif FILE          ... as one animated GIF at the intro's pace (70 frames a second)\n"
         "  --web DIR           write DIR/index.html, a web page that plays the intro\n"
         "  --ans FILE          write the intro as an ANSI-BBS file (80x25, code page 437)\n"
         "                      for a board to show: a still that shows the board's name\n"
         "                      in the scroller; with --frames N an ANSI animation\n"
         "  --frame K           the still shows frame K instead (K 0-" +
         std::to_string(intro::kMaxFrame) +
         ")\n"
         "  --ad FILE           write a message-area ad: 79x23 at most, colours and line\n"
         "                      ends only, the title, the slogan and the text as words\n"
         "  --plain             ... without colours, as plain text\n"
         "  --door [DROPFILE]   play the intro to a board's caller as a door: on standard\n"
         "                      input and output, or on the socket the drop file names\n"
         "                      (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT,\n"
         "                      TRIBBS.SYS or BBSDEV.DRP)\n"
         "  --bps N             the door's line speed in bits a second (over the drop file's)\n"
         "  --seconds N         end the door after N seconds (or the caller's time left)\n"
         "  --telnet            the door's line speaks telnet (by default: when it is a socket)\n"
         "  --raw               the door's line is raw bytes, even on a socket\n"
         "  --log FILE          add the door's line for each call to FILE (by default to\n"
         "                      standard error, unless that is the caller's line)\n"
         "  --ice               iCE colours: 16 background colours (blink as bright)\n"
         "  --utf8              UTF-8 characters in place of code page 437, for terminals\n"
         "                      that read UTF-8 (with --ans, --ad or --door)\n"
         "  --help              show this text and exit\n"
         "  --version           show the version and exit\n"
         "\n"
         "Environment:\n"
         "  DISPLAY, WAYLAND_DISPLAY  the display for the window\n"
         "  TERM                the terminal type, for the picture in the terminal\n"
         "  BBSDEV_DRP          the BBSDEV.DRP drop file of --door without DROPFILE\n"
         "  COLORTERM           truecolor or 24bit: 24-bit colour in the terminal\n"
         "                      (else 256 colours)\n"
         "  INTRO_TERMINAL_REP=on|off  whether the terminal picture repeats characters\n"
         "                      with REP (by default as the terminal type suits)\n"
         "\n"
         "Exit status:\n"
         "  0   a key ended the intro, or all frames were written\n"
         "  1   no way to show the picture (\"No VGACard detected ...\"), or the door\n"
         "      cannot reach the caller (its drop file or line is wrong), or the\n"
         "      memory ran out\n"
         "  2   the program file was altered after it was stamped, or carries no stamp\n"
         "  3   the images, the ANSI file, the ad or the web page could not be written\n"
         "  4   the door's time ran out (--seconds or the caller's time left)\n"
         "  5   the door's caller hung up\n"
         "  64  a wrong command line\n"
         "  128+N  ended by signal N from outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT,\n"
         "         SIGXCPU)\n";
}

struct Options {
  std::optional<intro::DisplayChoice> display;
  std::string display_word;  // as given on the command line
  std::optional<int> frames;
  std::optional<std::string> png_dir;
  std::optional<std::string> gif_file;
  std::optional<std::string> web_dir;
  std::optional<std::string> ans_file;
  std::optional<int> still_frame;
  std::optional<std::string> ad_file;
  bool plain = false;
  bool utf8 = false;
  bool door = false;
  std::optional<std::string> drop_file;
  std::optional<long> bps, seconds;
  intro::LineKind line_kind = intro::LineKind::kGuess;
  std::optional<std::string> log_file;
  bool ice = false;
  bool help = false;
  bool version = false;
};

// How the user's terminal reads a message: UTF-8 when the locale of the
// environment says so.  Asked without making it the program's locale, which
// the window library would then use for the window's title.
platform::TextEncoding MessageEncoding() {
  return platform::EnvironmentLocaleIsUtf8() ? platform::TextEncoding::kUtf8
                                             : platform::TextEncoding::kSingleByte;
}

// The one writer of the intro's failure messages.  They carry outside bytes
// (words of the command line, file names, the terminal type, the display
// library's errors), which are written out rather than sent to the terminal.
void Report(const std::string& problem) {
  platform::WriteAll(STDERR_FILENO,
                     "intro: " + platform::EscapeControlBytes(problem, MessageEncoding()) + "\n");
}

// The program's own file by the name the kernel reports for it, or the
// kernel's link to it when that name cannot be had whole.
std::string OwnProgramPath() {
  constexpr const char* kOwnLink = "/proc/self/exe";
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink(kOwnLink, path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return kOwnLink;
  path.resize(static_cast<std::size_t>(length));
  return path;
}

int UsageError(const std::string& problem) {
  Report(problem);
  platform::WriteAll(STDERR_FILENO, harbor::TryHelpLine("intro"));
  return kExitUsage;
}

// Parses the command line; returns an exit code when the run ends here.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") break;                // the end of the options
    if (!arg.starts_with("--")) continue;  // not an option of ours: ignored
    std::string_view value;
    bool has_value = false;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    auto take_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--display") {
      if (!take_value()) return UsageError("--display needs " + DisplayWordsListed());
      options.display = intro::ParseDisplayChoice(value);
      options.display_word = std::string(value);
      if (!options.display) {
        return UsageError("unknown display '" + std::string(value) + "': use " + DisplayWordsListed());
      }
    } else if (arg == "--frames" || arg == "--frame") {
      if (!take_value()) return UsageError(std::string(arg) + " needs a number");
      int n = -1;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc{} || end != value.data() + value.size() || n < 0 || n > intro::kMaxFrame) {
        return UsageError(std::string(arg) + " needs a number from 0 to " + std::to_string(intro::kMaxFrame) +
                          ", not '" + std::string(value) + "'");
      }
      (arg == "--frames" ? options.frames : options.still_frame) = n;
    } else if (arg == "--png") {
      if (!take_value() || value.empty()) return UsageError("--png needs a directory");
      options.png_dir = std::string(value);
    } else if (arg == "--gif") {
      if (!take_value() || value.empty()) return UsageError("--gif needs a file name");
      options.gif_file = std::string(value);
    } else if (arg == "--web") {
      if (!take_value() || value.empty()) return UsageError("--web needs a directory");
      options.web_dir = std::string(value);
    } else if (arg == "--ans") {
      if (!take_value() || value.empty()) return UsageError("--ans needs a file name");
      options.ans_file = std::string(value);
    } else if (arg == "--ad") {
      if (!take_value() || value.empty()) return UsageError("--ad needs a file name");
      options.ad_file = std::string(value);
    } else if (arg == "--plain") {
      options.plain = true;
    } else if (arg == "--utf8") {
      options.utf8 = true;
    } else if (arg == "--door") {
      options.door = true;
      // The drop file is optional: the next word, unless it is an option.
      if (!has_value && i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) take_value();
      if (has_value || !value.empty()) {
        if (value.empty()) return UsageError("--door= needs a drop file name");
        options.drop_file = std::string(value);
      }
    } else if (arg == "--bps" || arg == "--seconds") {
      const long high = arg == "--bps" ? kMaxBps : kMaxSeconds;
      const std::string range = "a number from 1 to " + std::to_string(high);
      if (!take_value()) return UsageError(std::string(arg) + " needs " + range);
      long n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc{} || end != value.data() + value.size() || n < 1 || n > high) {
        return UsageError(std::string(arg) + " needs " + range + ", not '" + std::string(value) + "'");
      }
      (arg == "--bps" ? options.bps : options.seconds) = n;
    } else if (arg == "--ice") {
      options.ice = true;
    } else if (arg == "--telnet" || arg == "--raw") {
      const intro::LineKind kind = arg == "--telnet" ? intro::LineKind::kTelnet : intro::LineKind::kRaw;
      if (options.line_kind != intro::LineKind::kGuess && options.line_kind != kind)
        return UsageError("choose one of --telnet and --raw");
      options.line_kind = kind;
    } else if (arg == "--log") {
      if (!take_value() || value.empty()) return UsageError("--log needs a file name");
      options.log_file = std::string(value);
    } else {
      return UsageError("unknown option '" + std::string(argv[i]) + "'");
    }
  }
  if (options.help) {
    platform::WriteAll(STDOUT_FILENO, UsageText());
    return 0;
  }
  if (options.version) {
    platform::WriteAll(STDOUT_FILENO, harbor::VersionText("intro"));
    return 0;
  }
  const bool images = options.png_dir || options.gif_file;
  if (options.web_dir &&
      (images || options.frames || options.display || options.ans_file || options.door || options.ad_file))
    return UsageError("--web writes a web page; it goes with no other option");
  if (options.ad_file && (images || options.frames || options.display || options.ans_file || options.door ||
                          options.ice || options.still_frame))
    return UsageError("--ad writes a message-area ad; it goes with --plain and --utf8 only");
  if (options.plain && !options.ad_file) return UsageError("--plain needs --ad");
  if (options.utf8 && !options.ans_file && !options.ad_file && !options.door)
    return UsageError("--utf8 needs --ans, --ad or --door");
  if (options.still_frame && (!options.ans_file || options.frames))
    return UsageError("--frame picks the frame of a still: it needs --ans and goes without --frames");
  if (options.door && (images || options.frames || options.display || options.ans_file))
    return UsageError(
        "--door plays the intro to a caller; it goes with --bps, --seconds, --ice, --utf8, --telnet, --raw "
        "and "
        "--log only");
  if (options.ans_file && (images || options.display))
    return UsageError("--ans writes an ANSI file; it goes with --frames or --frame, --ice and --utf8 only");
  if ((options.bps || options.seconds) && !options.door) return UsageError("--bps and --seconds need --door");
  if ((options.line_kind != intro::LineKind::kGuess || options.log_file) && !options.door)
    return UsageError("--telnet, --raw and --log need --door");
  if (options.ice && !options.door && !options.ans_file) return UsageError("--ice needs --ans or --door");
  if (options.png_dir && options.gif_file) return UsageError("choose one of --png and --gif");
  if (images && !options.frames) return UsageError("--png and --gif need --frames N");
  if (options.frames && !images && !options.ans_file)
    return UsageError("--frames needs --png DIR, --gif FILE or --ans FILE");
  if (images && options.display)
    return UsageError("--display shows the intro on screen; it does not go with --png or --gif");
  return std::nullopt;
}

// Whether descriptor `fd` is the same open file as one of the caller's
// line's: then nothing but what the caller should see may go there.
bool SameFile(int fd, const intro::LineDescriptors& line) {
  struct stat mine {};
  if (fstat(fd, &mine) != 0) return false;
  for (const int other : {line.in_fd, line.out_fd}) {
    struct stat theirs {};
    if (fstat(other, &theirs) == 0 && theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino)
      return true;
  }
  return false;
}

// A value of the door's log line: bytes other than printable ASCII, and
// '%', as %XX, so that a value never holds a blank or an '='.
std::string LogValue(std::string_view text) {
  std::string value;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '%' && byte != '=') {
      value += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      value += '%';
      value += kHex[byte >> 4];
      value += kHex[byte & 15];
    }
  }
  return value.empty() ? "-" : value;
}

// Where the door's own lines go (its log line and its messages): the log
// file when one is given, else standard error unless that is the caller's
// line, else nowhere.
class DoorMessages {
 public:
  DoorMessages(const std::optional<std::string>& log_file, const intro::LineDescriptors& line) {
    if (log_file) {
      log_name_ = *log_file;
      log_.Reset(::open(log_file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
      if (!log_) open_problem_ = *log_file + ": " + std::strerror(errno);
    }
    stderr_usable_ = !SameFile(STDERR_FILENO, line);
    // A log file that cannot be opened is said where it can be.
    if (!open_problem_.empty() && stderr_usable_) Write("intro: --log " + open_problem_ + "\n");
  }
  // One line, whole: a log file shared by the nodes is locked for it.  A
  // line the log does not take (a full disk, a file-size limit) goes where
  // the log's problem is said, so that no call's line is lost without a word.
  void Write(const std::string& line) const {
    if (log_) {
      flock(log_.get(), LOCK_EX);
      const bool written = platform::WriteAll(log_.get(), line);
      const int error = errno;
      flock(log_.get(), LOCK_UN);
      if (written || !stderr_usable_) return;
      platform::WriteAll(STDERR_FILENO, "intro: --log " +
                                            platform::EscapeControlBytes(
                                                log_name_ + ": " + std::strerror(error), MessageEncoding()) +
                                            "\n" + line);
    } else if (stderr_usable_) {
      platform::WriteAll(STDERR_FILENO, line);
    }
  }
  void Report(const std::string& problem) const {
    Write("intro: " + platform::EscapeControlBytes(problem, MessageEncoding()) + "\n");
  }

 private:
  platform::UniqueFd log_;
  std::string log_name_;
  bool stderr_usable_ = true;
  std::string open_problem_;
};

}  // namespace

namespace intro {

namespace {

// The door's exit code, its message and its log line: one line a call.
int DoorExit(const IntroOutcome& outcome, const VgaDisplay& display, const DoorDisplay& door,
             const DoorSettings& settings, const DoorMessages& messages) {
  int code = outcome.exit_code;
  if (code == kExitNoVga && !outcome.problem.empty()) messages.Report("--door: " + outcome.problem);
  if (code != kExitKeyPressed && code != kExitNoVga && !outcome.problem.empty())
    messages.Report(outcome.problem);
  DoorEnding ending = door.ending();
  if (code == kExitKeyPressed) {
    if (display.end_signal() != 0) {
      code = kExitSignalBase + display.end_signal();
      ending = DoorEnding::kSignal;
    } else if (ending == DoorEnding::kTimeUp) {
      code = kExitDoorTimeUp;
    } else if (ending == DoorEnding::kHangUp) {
      code = kExitDoorHangUp;
    }
  }
  const std::string ended =
      code == kExitKeyPressed || code == kExitDoorTimeUp || code == kExitDoorHangUp || code >= kExitSignalBase
          ? std::string(DoorEndingWord(ending))
          : "error";
  const auto tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(door.time_in_door()).count() / 100;
  const WindowSize size = door.screen_size();
  messages.Write("intro-door node=" + std::to_string(settings.node) + " alias=" + LogValue(settings.alias) +
                 " line=" + std::string(door.line_kind()) + " screen=" + std::to_string(size.cols) + "x" +
                 std::to_string(size.rows) + " seconds=" + std::to_string(tenths / 10) + "." +
                 std::to_string(tenths % 10) + " frames=" + std::to_string(door.sent_frames()) +
                 " bytes=" + std::to_string(door.bytes_sent()) + " ended=" + ended +
                 " exit=" + std::to_string(code) + "\n");
  return code;
}

}  // namespace

int RunIntroCommand(int argc, char** argv, TerminalDisplayMaker make_terminal) {
  Options options;
  if (const std::optional<int> done = ParseOptions(argc, argv, options)) return *done;

  // The program's own file, by the name the kernel reports for it (so that
  // messages show that name too), read once and checked against the record
  // this program carries when the run comes to its check (or, for the
  // still of an ANSI file, which shows a frame its text chooses, before).
  const std::string program_path = OwnProgramPath();
  std::optional<CheckedProgram> checked;
  IntegrityCheck integrity_check = [&] {
    if (!checked) checked = ReadCheckedProgram(program_path, OwnStamp());
    return *checked;
  };
  const Charset charset = options.utf8 ? Charset::kUtf8 : Charset::kCp437;

  SteadyClock door_clock;  // the door's frames, for as long as the display lives
  std::optional<DoorMessages> door_messages;
  std::optional<DoorSettings> door_settings;
  DoorDisplay* door_display = nullptr;
  std::unique_ptr<VgaDisplay> display;
  // The pictures of text cells show the scroll text as text: the check
  // hands it to them (ansi/ansi_picture.h).
  AnsiPicture* text_picture = nullptr;
  if (options.ans_file) {
    AnsFileForm form{options.ice ? Backgrounds::kSixteen : Backgrounds::kEight, charset, 0};
    if (!options.frames) {
      form.first_frame = options.still_frame.value_or(0);
      if (!options.still_frame) {
        const CheckedProgram program = integrity_check();
        if (program.problem.empty()) form.first_frame = StillFrameFor(program.text_block);
      }
    }
    auto writer = MakeAnsFileWriter(*options.ans_file, form);
    text_picture = &writer->picture();
    display = std::make_unique<ImageDisplay>(options.frames.value_or(form.first_frame), std::move(writer));
  } else if (options.door) {
    std::string problem;
    // A board that writes BBSDEV.DRP may name it in the environment alone.
    // A set-id intro reads no file the environment names: it would read it
    // with the owner's rights and name its lines on stderr to the caller.
    std::optional<DropFileKind> kind;
    if (const char* bbsdev = std::getenv("BBSDEV_DRP"); !options.drop_file && bbsdev && *bbsdev) {
      if (getauxval(AT_SECURE) != 0) {
        DoorMessages(options.log_file, LineDescriptors{})
            .Report(
                "BBSDEV_DRP: a set-id intro reads no file the environment names; "
                "give the drop file as DROPFILE");
        return kExitNoVga;
      }
      options.drop_file = bbsdev;
      kind = DropFileKind::kBbsdevDrp;
    }
    std::optional<DropFile> drop_file;
    if (options.drop_file && !(drop_file = ReadDropFile(*options.drop_file, problem, kind))) {
      DoorMessages(options.log_file, LineDescriptors{}).Report(problem);
      return kExitNoVga;
    }
    std::optional<DoorSettings> settings =
        DoorSettingsFor(drop_file, options.ice, options.bps, options.seconds, problem);
    if (!settings) {
      DoorMessages(options.log_file, LineDescriptors{}).Report(*options.drop_file + ": " + problem);
      return kExitNoVga;
    }
    if (options.utf8) settings->charset = Charset::kUtf8;
    settings->line.kind = options.line_kind;
    door_messages.emplace(options.log_file, settings->line);
    if (drop_file) {
      for (const std::string& note : drop_file->notes)
        door_messages->Report(*options.drop_file + ": " + note);
    }
    auto door = std::make_unique<DoorDisplay>(*settings, door_clock);
    door_display = door.get();
    door_settings = std::move(settings);
    text_picture = &door->picture();
    display = std::move(door);
  } else if (options.frames) {
    auto writer = options.png_dir ? MakePngWriter(*options.png_dir) : MakeGifWriter(*options.gif_file);
    display = std::make_unique<ImageDisplay>(*options.frames, std::move(writer));
  } else if (!options.web_dir && !options.ad_file) {
    display = MakeScreenDisplay(options.display.value_or(DisplayChoice{}), std::move(make_terminal), Report);
  }
  if (display) display = EndedBySignals(std::move(display));

  if (text_picture) integrity_check = HandingTextTo(std::move(integrity_check), *text_picture);
  const IntroOutcome outcome = [&] {
    if (options.web_dir) return RunWebExport(*options.web_dir, integrity_check);
    if (options.ad_file)
      return RunAdExport(*options.ad_file, AdForm{options.plain, charset}, integrity_check);
    ConsoleWriter console = [](std::string_view text) { platform::WriteAll(STDOUT_FILENO, text); };
    // The door's standard output may be the caller's line: its console
    // message is the door's own, and goes where its messages go.
    if (door_messages) console = [&](std::string_view text) { door_messages->Write(std::string(text)); };
    IntroHost host{*display, console, !door_messages && ::isatty(STDOUT_FILENO) == 1, integrity_check};
    return RunIntro(host);
  }();
  if (door_messages) return DoorExit(outcome, *display, *door_display, *door_settings, *door_messages);
  if (outcome.exit_code == kExitNoVga) {
    // The console message says it all when the display was left to us, as
    // on DOS; a display asked for by name says why it cannot be had.
    if (options.display && !outcome.problem.empty()) {
      Report("--display=" + options.display_word + ": " + outcome.problem);
    }
  } else if (!outcome.problem.empty()) {
    Report(outcome.problem);
  }
  if (outcome.exit_code == kExitKeyPressed && display && display->end_signal() != 0) {
    return kExitSignalBase + display->end_signal();
  }
  return outcome.exit_code;
}

}  // namespace intro
