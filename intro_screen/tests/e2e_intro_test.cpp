// The real programs: intro writing its frames as PNG and GIF, intro-stamp
// putting a text into a copy of intro, and the integrity check refusing an
// altered copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>

#include "e2e_program_run.h"
#include "image_decoding.h"
#include "intro_fixtures.h"
#include "model/vga.h"
#include "stamp/program_stamp.h"

namespace intro {
namespace {

using testing::DecodePng;
using testing::Env;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScratchDir;

using IntroProgramTest = testing::RealProgramsTest;

// What ships reads no test hook: the held frame and the statistics of the
// terminal picture are the test-only intro-probe's.
TEST_F(IntroProgramTest, TheShippedProgramHoldsNoTestHook) {
  const auto text = [](const std::string& path) {
    // The whole program becomes one string, zero bytes included, so find searches all of it and
    // does not stop at the first zero.
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string program = text(intro_);
  // An unreadable program would give an empty string, in which no hook is found, and the checks
  // below would pass for nothing.
  ASSERT_FALSE(program.empty()) << intro_;
  for (const char* hook : {"INTRO_TEST_", "INTRO_TERMINAL_STATS", "--hold-frame", "--stats="})
    EXPECT_EQ(program.find(hook), std::string::npos) << hook;
  EXPECT_NE(text(INTRO_PROBE_EXE).find("--hold-frame="), std::string::npos)
      << "the check would miss the hook";
}

TEST_F(IntroProgramTest, WritesPngFramesOfTheShippedText) {
  const std::string out = dir_.File("frames/png");
  const ProgramRun run = RunProgram(intro_, {"--frames", "3", "--png", out}, dir_);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  std::vector<testing::DecodedPng> frames;
  // --frames names the last frame, not a count: 3 gives the four files 0 to 3, and the check after
  // the loop makes sure there is no fifth.
  for (int k = 0; k <= 3; ++k) {
    frames.push_back(DecodePng(out + "/frame-000" + std::to_string(k) + ".png"));
    ASSERT_TRUE(frames.back().ok) << k;
    EXPECT_EQ(frames.back().width, 320u);
  }
  EXPECT_FALSE(std::filesystem::exists(out + "/frame-0004.png"));
  // The shipped text starts with "H": its first column (0xCC rows) is ink
  // at the right edge of frame 2, not yet in frame 1.
  EXPECT_EQ(frames[1].indices[165 * 320 + 319], 194);
  // Pixel indices are row * 320 + column, so this is row 165 at the right edge. The scroller's
  // glyph rows are two pixels high from row 165 on, which puts row 179 in glyph row (179 - 165) /
  // 2 = 7.
  EXPECT_EQ(frames[2].indices[165 * 320 + 319], 181);
  EXPECT_EQ(frames[2].indices[179 * 320 + 319], 194) << "glyph row 7 of H is empty";
  // The title's ramp and the slogan's white in the palette.
  EXPECT_EQ(frames[0].palette[225].green, 113);  // 28 -> 113
  // The full DAC level 63 must come out as 255; multiplying by four alone would give 252.
  EXPECT_EQ(frames[0].palette[195].red, 255);
}

TEST_F(IntroProgramTest, WritesAGifAtTheIntrosPace) {
  const std::string gif_path = dir_.File("intro.gif");
  const int last = 140;
  const ProgramRun run = RunProgram(intro_, {"--frames=" + std::to_string(last), "--gif=" + gif_path}, dir_);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto gif = testing::ReadGif(gif_path);
  ASSERT_TRUE(gif);
  int sum_cs = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const int delay = testing::DelayCs(gif->SavedImages[i]);
    // A GIF delay is a whole number of hundredths of a second, and many viewers slow down pictures
    // with a delay below 2. A VGA frame lasts only about 1.4, so some frames have to be left out.
    EXPECT_GE(delay, 2) << i;
    sum_cs += delay;
  }
  // Frames 0 ... 140 take 141 frame times.
  EXPECT_LE(std::abs(sum_cs - (last + 1) * 100.0 / kVgaFrameRateHz), 1.0) << sum_cs;
  // At about 70 Hz, 141 frames take some 201 hundredths. The GIF must keep more than 70 images,
  // and with at least 2 hundredths each it can hold about 100, with one more allowed for rounding.
  EXPECT_GT(gif->ImageCount, (last + 1) / 2);
  EXPECT_LE(gif->ImageCount, (last + 1) * 100.0 / kVgaFrameRateHz / 2 + 1);
}

TEST_F(IntroProgramTest, StampedTextScrollsAndAnAlteredCopyIsRefused) {
  const std::string copy = CopyOfIntro("A");
  const std::string out = dir_.File("a");
  ProgramRun run = RunProgram(copy, {"--frames", "2", "--png", out}, dir_);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const testing::DecodedPng frame = DecodePng(out + "/frame-0002.png");
  ASSERT_TRUE(frame.ok);
  // "A" column 0: ink in glyph rows 2-6 only (0x30, 0x78, 0xCC ...).
  EXPECT_EQ(frame.indices[165 * 320 + 319], 194);
  // Row 170 is glyph row 2, (170 - 165) / 2, the first with ink in this column: 0xCC has its top
  // bit set, while 0x30 and 0x78 do not.
  EXPECT_EQ(frame.indices[170 * 320 + 319], 181);

  // Change one byte of the block, or one of the image.
  std::vector<std::uint8_t> bytes = ReadFile(copy);
  // The block after the image is taken to be 3 bytes long for this one-character text. The last
  // byte of the file then lies in the block and the one before image_end in the image; a longer
  // text would need another number here.
  const std::size_t image_end = bytes.size() - 3;
  for (std::size_t at : {bytes.size() - 1, image_end - 1}) {
    SCOPED_TRACE(at);
    // Each pass starts from the intact bytes, so exactly one bit differs from the stamped copy.
    std::vector<std::uint8_t> altered = bytes;
    altered[at] ^= 0x01;
    testing::WriteFile(copy, altered);
    const std::string none = dir_.File("none");
    run = RunProgram(copy, {"--frames", "2", "--png", none}, dir_);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("has been altered since its text was stamped"), std::string::npos) << run.err;
    // The first line feed is also the last character, so the message is a single line. An empty
    // message would pass this comparison too, both sides being npos, but the check above has ruled
    // that out.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    // The refusal must come before anything is written, even the output directory.
    EXPECT_FALSE(std::filesystem::exists(none));
  }
}

TEST_F(IntroProgramTest, StampRefusesTooLongATextAndChangesNothing) {
  const std::string copy = CopyOfIntro("first text");
  const std::vector<std::uint8_t> before = ReadFile(copy);
  // One character more than the 5000 allowed.
  testing::WriteFile(dir_.File("long.txt"), std::vector<std::uint8_t>(5001, 'x'));
  const ProgramRun run = RunProgram(stamp_, {copy, dir_.File("long.txt")}, dir_);
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("at most 5000"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(copy), before);

  // A missing operand is an error of usage and ends with 64, while the refused text above need
  // only end with something other than 0.
  const ProgramRun usage = RunProgram(stamp_, {copy}, dir_);
  EXPECT_EQ(usage.exit_code, 64);
  EXPECT_NE(usage.err.find("Try 'intro-stamp --help'."), std::string::npos) << usage.err;
}

TEST_F(IntroProgramTest, CommandLineErrorsExplainThemselves) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--frames", "3"}, "--frames needs --png DIR, --gif FILE or --ans FILE"},
      {{"--png", "x"}, "--png and --gif need --frames N"},
      {{"--frames", "-1", "--png", "x"}, "--frames needs a number"},
      {{"--frames", "2x", "--gif", "x"}, "--frames needs a number"},
      {{"--frames", "2", "--png", "x", "--gif", "y"}, "choose one of --png and --gif"},
      {{"--display=window", "--frames", "2", "--png", "x"}, "does not go with"},
      {{"--display=tv"}, "unknown display 'tv'"},
      {{"--loud"}, "unknown option '--loud'"},
      {{"--web"}, "--web needs a directory"},
      {{"--web", "site", "--frames", "2", "--gif", "x"}, "it goes with no other option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProgramRun run = RunProgram(intro_, c.args, dir_);
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("intro --help"), std::string::npos);
  }
  // Words that do not begin with "--" are not options: a board's batch
  // file may pass them.  "--" ends the options.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/x", "--frames", "1", "-h", "--png", dir_.File("w1"), "word"},
        std::vector<std::string>{"--frames=1", "--png=" + dir_.File("w2"), "--", "--loud"}}) {
    // The first list mixes in words with no leading "--", and -h is one of them, so it must not
    // bring up the help. In the second, "--loud" follows "--" and is let through, though the table
    // above has it refused as an option.
    SCOPED_TRACE(args.front());
    const ProgramRun run = RunProgram(intro_, args, dir_);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  // The frames show that the options standing among the ignored words were still obeyed.
  EXPECT_TRUE(std::filesystem::exists(dir_.File("w1") + "/frame-0001.png"));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("w2") + "/frame-0001.png"));

  const ProgramRun help = RunProgram(intro_, {"--help"}, dir_);
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option :
       {"--display=window", "--display=terminal", "--frames N", "--png DIR", "--gif FILE"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

// Each field of the stamp record (offsets within it), for zeroing or
// altering in a copy of the real program.
struct RecordField {
  const char* name;
  std::size_t at, size;
};
// The offsets follow StampRecord, except that the magic is taken to be at its start. The sizes 8,
// 4 and 4 are written by hand and must be kept in step with the record's fields.
constexpr RecordField kRecordFields[] = {
    {"magic", 0, kStampMagicBytes},
    {"block offset", offsetof(StampRecord, block_offset), 8},
    {"image checksum", offsetof(StampRecord, image_crc), 4},
    {"program checksum", offsetof(StampRecord, program_crc), 4},
};

TEST_F(IntroProgramTest, TheSealHoldsWhicheverFieldOfTheRecordIsZeroedOrAltered) {
  // The shipped program (sealed by the build with its text) and one sealed
  // with an empty text.
  const std::string shipped = dir_.File("shipped");
  std::filesystem::copy_file(intro_, shipped);
  const std::string empty = CopyOfIntro();
  testing::WriteFile(dir_.File("empty.txt"), {});
  ASSERT_EQ(RunProgram(stamp_, {empty, dir_.File("empty.txt")}, dir_).exit_code, 0);

  for (const std::string& program : {shipped, empty}) {
    SCOPED_TRACE(program);
    const std::vector<std::uint8_t> sealed = ReadFile(program);
    const std::optional<std::size_t> record_at = FindStampRecord(sealed);
    ASSERT_TRUE(record_at);
    // The untouched program must run first; otherwise a refusal further down would prove nothing
    // about the changed field.
    ProgramRun run = RunProgram(program, {"--frames", "0", "--png", dir_.File("ok")}, dir_);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    for (const RecordField& field : kRecordFields) {
      for (const bool zeroed : {true, false}) {
        SCOPED_TRACE(std::string(field.name) + (zeroed ? " zeroed" : " altered"));
        std::vector<std::uint8_t> broken = sealed;
        for (std::size_t i = 0; i < field.size; ++i) {
          std::uint8_t& byte = broken[*record_at + field.at + i];
          // Zeroing clears the whole field, while altering flips only the lowest bit of its first
          // byte.
          byte = zeroed ? 0 : (i == 0 ? byte ^ 0x01 : byte);
        }
        // A field that was zero already would not be changed by zeroing it, and the run would then
        // test an intact program.
        ASSERT_NE(broken, sealed);
        testing::WriteFile(program, broken);
        const std::string none = dir_.File("none");
        run = RunProgram(program, {"--frames", "0", "--png", none}, dir_);
        EXPECT_EQ(run.exit_code, 2) << run.err;
        // Found at position 0, so the message starts with the program's path. The rest of the
        // wording is left open, as it may depend on the field that was broken.
        EXPECT_EQ(run.err.rfind("intro: " + program, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
        EXPECT_FALSE(std::filesystem::exists(none));
      }
    }
  }
}

TEST_F(IntroProgramTest, StampReadsUtf8TextsAndKeepsCodePage437Ones) {
  const std::string copy = CopyOfIntro();
  const std::string text = dir_.File("ad.txt");
  // Each of these characters takes two bytes in UTF-8, so the text is 10000 bytes long and still
  // fits: the limit counts characters after conversion.
  const std::string utf8_5000 = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "\u00FC";
    return s;
  }();
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    int exit_code;
    std::string stamped;  // the text in the program afterwards
    std::string err;      // after "intro-stamp: ad.txt:"
  };
  // The order matters, because every case stamps the same copy. The last one is refused, so the
  // program must still hold the 5000 characters of the case before it. The box drawing bytes are
  // not valid UTF-8 and are kept as they are; valid UTF-8 is converted unless --cp437 is given.
  const Case cases[] = {
      {"UTF-8 with a stand-in and a final line end",
       {},
       "Gr\u00FC\u00DF Gott \u2013 HARBOR\n",
       0,
       "Gr\x81\xE1 Gott - HARBOR",
       "1: \"\u2013\" (U+2013) is not in code page 437; written as \"-\"\n"
       "intro-stamp: ad.txt:1: the final line end is left out (--keep-line-end keeps it)\n"},
      {"code page 437 box drawing",
       {},
       "\xC9\xCD\xBB HARBOR \xC8\xCD\xBC",
       0,
       "\xC9\xCD\xBB HARBOR \xC8\xCD\xBC",
       ""},
      {"the bytes as they are",
       {"--cp437", "--keep-line-end"},
       "Gr\u00FC\u00DF\n",
       0,
       "Gr\u00FC\u00DF\n",
       "1: control byte 0x0A is drawn as its glyph \"\u25D9\"\n"},
      {"5000 characters of UTF-8 and a line end",
       {},
       utf8_5000 + "\r\n",
       0,
       std::string(5000, '\x81'),
       "1: the final line end is left out (--keep-line-end keeps it)\n"},
      {"5001 characters", {}, utf8_5000 + "\u00FC", 1, std::string(5000, '\x81'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile(text, testing::Bytes(c.file));
    std::vector<std::string> args = c.options;
    args.push_back(copy);
    args.push_back("ad.txt");
    const ProgramRun run = RunProgram(stamp_, args, dir_, false, dir_.path().string());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 0) {
      // The whole error text is compared, so a notice that was not expected fails the case, and an
      // empty `err` means that the program must say nothing.
      EXPECT_EQ(run.err, c.err.empty() ? "" : "intro-stamp: ad.txt:" + c.err);
    } else {
      EXPECT_EQ(run.err.rfind("intro-stamp: the text has more than 5000 characters", 0), 0u) << run.err;
    }
    const std::vector<std::uint8_t> program = ReadFile(copy);
    // The stamped text is the last thing in the file, so its bytes are read off the end.
    EXPECT_EQ(std::string(program.end() - static_cast<std::ptrdiff_t>(c.stamped.size()), program.end()),
              c.stamped);
  }
  // The text as the intro reads it back: its program is intact.
  EXPECT_EQ(RunProgram(copy, {"--frames", "0", "--png", dir_.File("ok")}, dir_).exit_code, 0);
}

TEST_F(IntroProgramTest, StampTakesOnlyOrdinaryFilesAndEndsWithAMessage) {
  const std::string copy = CopyOfIntro("first text");
  const std::vector<std::uint8_t> before = ReadFile(copy);
  const std::string text = dir_.File("ad.txt");
  const std::string fifo = dir_.File("fifo");
  // Nobody writes to this FIFO, so a plain open for reading would wait for ever; the program must
  // look at the kind of file first. /dev/zero is a similar trap, as reading it never comes to an
  // end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir_.File("directory"));
  struct Case {
    std::string program, text;
    const char* message;
  };
  // ad.txt is not created in this test. The cases with a bad program still expect a message about
  // the program, so that one has to be examined before the text.
  const Case cases[] = {
      {copy, dir_.File("directory"), "it is a directory, not an ordinary file"},
      {copy, fifo, "it is a FIFO, not an ordinary file"},
      {copy, "/dev/zero", "it is a device, not an ordinary file"},
      {dir_.File("directory"), text, "it is a directory, not an ordinary file"},
      {fifo, text, "it is a FIFO, not an ordinary file"},
      {"/dev/null", text, "it is a device, not an ordinary file"},
      {dir_.File("missing"), text, "cannot find"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.text);
    const ProgramRun run = RunProgram(stamp_, {c.program, c.text}, dir_);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind("intro-stamp: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("is unchanged"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(copy), before);
  }
}

TEST_F(IntroProgramTest, StampReplacesTheProgramByAFreshFileAndFollowsNoPlantedLink) {
  // The program in a directory of its own, beside links planted under the
  // names a stamping might use, all to one victim outside.
  const std::filesystem::path bin = dir_.path() / "bin";
  std::filesystem::create_directory(bin);
  const std::string program = (bin / "intro").string();
  std::filesystem::copy_file(intro_, program);
  // An unusual mode, so that finding it again afterwards shows it was carried over to the new file
  // and did not come from a default.
  ASSERT_EQ(::chmod(program.c_str(), 0751), 0);
  const std::string victim = dir_.File("victim");
  testing::WriteFile(victim, testing::Bytes("not to be touched"));
  const char* const planted[] = {"intro.stamping", ".intro.stamping", "intro.tmp", "intro~"};
  for (const char* name : planted) std::filesystem::create_symlink(victim, bin / name);
  testing::WriteFile(dir_.File("ad.txt"), testing::Bytes("NEW TEXT"));
  // Taken after the links are planted; the same list afterwards means that no temporary file
  // stayed and no link was removed.
  const std::vector<std::string> names = testing::Listing(bin);

  const ProgramRun run = RunProgram(stamp_, {program, dir_.File("ad.txt")}, dir_);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(victim), testing::Bytes("not to be touched"));
  EXPECT_EQ(testing::Listing(bin), names) << "no file left behind";
  for (const char* name : planted) EXPECT_TRUE(std::filesystem::is_symlink(bin / name)) << name;
  struct stat info {};
  // lstat does not follow links, so this shows that the program itself is an ordinary file and not
  // a link to one.
  ASSERT_EQ(::lstat(program.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  const std::vector<std::uint8_t> stamped = ReadFile(program);
  // "NEW TEXT" is 8 characters long and ends the file.
  EXPECT_EQ(std::string(stamped.end() - 8, stamped.end()), "NEW TEXT");
  EXPECT_EQ(RunProgram(program, {"--frames", "0", "--png", dir_.File("ok")}, dir_).exit_code, 0);
}

TEST_F(IntroProgramTest, FileNamesInMessagesHaveTheirControlBytesWrittenOut) {
  // A name that would retitle the terminal if it reached it as it is.
  const std::string hostile = dir_.File("intro\x1b]2;X\a");
  // The same path as a message must show it: ESC written as \e and other control bytes, here BEL,
  // in hexadecimal.
  const std::string shown = dir_.File("intro\\e]2;X\\x07");
  testing::WriteFile(hostile, std::vector<std::uint8_t>(100, 1));
  // Both names hold control bytes and the text does not exist, so one error message has to write
  // out both.
  const ProgramRun stamp = RunProgram(stamp_, {hostile, dir_.File("missing\x1b[2J")}, dir_);
  EXPECT_EQ(stamp.exit_code, 1);
  EXPECT_EQ(stamp.err.find('\x1b'), std::string::npos) << stamp.err;
  EXPECT_EQ(stamp.err.find('\a'), std::string::npos) << stamp.err;
  EXPECT_NE(stamp.err.find("missing\\e[2J"), std::string::npos) << stamp.err;
  EXPECT_NE(stamp.err.find(shown + " is unchanged"), std::string::npos) << stamp.err;

  // The intro names its own file when the file was altered.
  std::filesystem::remove(hostile);
  std::filesystem::copy_file(intro_, hostile);
  std::vector<std::uint8_t> bytes = ReadFile(hostile);
  // The last byte belongs to the stamped text, so changing it breaks the seal and makes the intro
  // print its own name.
  bytes.back() ^= 0x01;
  testing::WriteFile(hostile, bytes);
  const ProgramRun run = RunProgram(hostile, {"--frames", "0", "--png", dir_.File("none")}, dir_);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_EQ(run.err.rfind("intro: " + shown + " has been altered", 0), 0u) << run.err;

  // A word of the command line is an outside byte too.
  const ProgramRun usage = RunProgram(intro_, {"--display=\x1b]2;X\a"}, dir_);
  EXPECT_EQ(usage.exit_code, 64);
  EXPECT_NE(usage.err.find("unknown display '\\e]2;X\\x07'"), std::string::npos) << usage.err;
}

}  // namespace
}  // namespace intro
