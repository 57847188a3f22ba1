// The news file's bytes: the 21 records, the header layouts and the date parts.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/run_error.h"
#include "base/screen_texts.h"
#include "writer/news_reader.h"
#include "writer/news_writer.h"

namespace tidings {
namespace {

// Byte CDh is the double horizontal line of code page 437. The header, with its leading blank, and
// the credit line are also 79 columns wide, so these tests check their lengths against this rule.
const std::string kRule(79, '\xCD');
const std::string kCredit(CreditLine);

std::string Blanks(std::size_t count) { return std::string(count, ' '); }

// The four colours differ from one another, so a colour written in the wrong place shows up in a
// byte comparison. The lead line and the tail bring their own codes, because the writer puts none
// in front of them.
NewsConfig SampleConfig() {
  NewsConfig config;
  config.HeaderTitle = "Harbor News";
  config.NewsDirectory = "C:\\TRIBBS\\TXT";
  config.NewsFileName = "NEWS.TXT";
  config.HeaderSubtitle = "Neues vom Board";
  config.LeadLine = "@X07Lead line";
  config.TailText = "@X07See you!";
  config.FrameColour = "@X09";
  config.HeaderColour = "@X0E";
  config.HeadlineColour = "@X0C";
  config.BodyColour = "@X0B";
  return config;
}

// The first two lines are headlines, the other seven body text. The empty sixth line must still
// produce a record with colour and blank, and the blanks around b9 must survive, so neither may be
// tidied away.
NewsLines SampleLines() { return {"Head 1", "Head 2", "b3", "b4", "b5", "", "b7", "b8", " b9 "}; }

// Day and year are text, kept as they are printed, with the leading zero; the month is a number
// that selects the printed name.
const NewsDate k5March1997{"05", 3, "1997"};

TEST(NewsFileFormat, StandardLayoutByteForByte) {
  // A rule carries the frame colour in front and the colour of what follows at its end: @X0E
  // before the header, @X0C before the headlines, @X0F after the last rule. The title is padded to
  // 28 columns (11 + 17) and the subtitle to 36 (15 + 21). The tail gets no line end.
  const std::string expected =
      "@X07Lead line\r\n"
      "@X09" +
      kRule +
      "@X0E\r\n"
      "@X0E Harbor News" +
      Blanks(17) + "Neues vom Board" + Blanks(21) +
      "05. Mrz. 1997 @X09\r\n"
      "@X09" +
      kRule +
      "@X0C\r\n"
      "\r\n"
      "@X0C Head 1\r\n"
      "@X0C Head 2\r\n"
      "\r\n"
      "@X0B b3\r\n"
      "@X0B b4\r\n"
      "@X0B b5\r\n"
      "@X0B \r\n"
      "@X0B b7\r\n"
      "@X0B b8\r\n"
      "@X0B  b9 \r\n"
      "\r\n"
      "@X09" +
      kRule +
      "@X0E\r\n"
      "@X0E" +
      kCredit +
      "@X09\r\n"
      "@X09" +
      kRule +
      "@X0F\r\n"
      "\r\n"
      "@X07See you!";
  // The standard layout prints the prepared date, so an empty clock date is enough here.
  EXPECT_EQ(FormatNewsFile(SampleConfig(), SampleLines(), k5March1997, DosDate{}), expected);
  EXPECT_EQ(kCredit.size(), 79u);
}

TEST(NewsFileFormat, EmptyValuesAddNothing) {
  // Nine empty lines, no lead or tail text, no colours: the file ends with
  // the line end of record 20 and has no end-of-file byte.
  NewsConfig config;
  // Even without colours the blank in front of the header and of each news line stays, and so does
  // the @X0F after the last rule, which comes from no setting. The 64 blanks are the empty title
  // and subtitle fields, 28 + 36.
  const std::string expected = "\r\n" + kRule + "\r\n" + " " + Blanks(64) + "05. Mrz. 1997 \r\n" + kRule +
                               "\r\n" + "\r\n" + " \r\n \r\n" + "\r\n" +
                               " \r\n \r\n \r\n \r\n \r\n \r\n \r\n" + "\r\n" + kRule + "\r\n" + kCredit +
                               "\r\n" + kRule + "@X0F\r\n" + "\r\n";
  EXPECT_EQ(FormatNewsFile(config, NewsLines{}, k5March1997, DosDate{}), expected);
}

// The prepared date is the 5th and the clock says the 6th, so the expected 03-06-1997 can only
// come from the clock.
TEST(NewsFileFormat, LayoutAShowsTheDateOfTheMomentOfWriting) {
  NewsConfig config = SampleConfig();
  config.DateStyle = "a";
  // Layout A has a date field of 11 columns instead of 14 and gives the three columns to the
  // texts: title 29 (11 + 18), subtitle 38 (15 + 23), again 78 in all.
  const std::string expected =
      "Harbor News" + Blanks(18) + "Neues vom Board" + Blanks(23) + "03-06-1997 @X09\r\n";
  EXPECT_EQ(WriteHeaderLine(config, k5March1997, DosDate{3, 6, 1997}), expected);
  std::string file = FormatNewsFile(config, SampleLines(), k5March1997, DosDate{3, 6, 1997});
  // WriteHeaderLine returns neither the header colour nor the blank in front; both are added when
  // the whole file is put together.
  EXPECT_NE(file.find("\r\n@X0E " + expected), std::string::npos);
}

// The value is compared whole, without trimming: "A " and " a" fall back to the standard layout
// like any other text. Both dates are 5 March, so the two layouts differ here in form, not in day.
TEST(NewsFileFormat, OnlyASingleAorALetterSelectsLayoutA) {
  struct Case {
    const char* style;
    bool layout_a;
  };
  for (Case c : {Case{"A", true}, Case{"a", true}, Case{"", false}, Case{"A ", false}, Case{"Am", false},
                 Case{"B", false}, Case{" a", false}}) {
    SCOPED_TRACE(std::string("\"") + c.style + "\"");
    NewsConfig config = SampleConfig();
    config.DateStyle = c.style;
    std::string line = WriteHeaderLine(config, k5March1997, DosDate{3, 5, 1997});
    EXPECT_EQ(line.find("03-05-1997 ") != std::string::npos, c.layout_a) << line;
    EXPECT_EQ(line.find("05. Mrz. 1997 ") != std::string::npos, !c.layout_a) << line;
  }
}

TEST(NewsFileFormat, HeaderFieldsAreCutAndPaddedToTheirWidths) {
  NewsConfig config = SampleConfig();
  // Without a frame colour the line ends right after the date's blank, so its size is the sum of
  // the fields plus CR LF.
  config.FrameColour = "";
  // Forty characters, longer than any of the fields (28, 36, 29 and 38), and without a repeat, so
  // the expected substr shows exactly where the cut falls.
  const std::string title40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  struct Case {
    const char* style;
    std::string title;
    std::string subtitle;
    std::string fields;
  };
  const Case cases[] = {
      {"", title40, "", title40.substr(0, 28) + Blanks(36) + "05. Mrz. 1997 "},
      {"A", title40, "", title40.substr(0, 29) + Blanks(38) + "03-05-1997 "},
      {"", "", title40, Blanks(28) + title40.substr(0, 36) + "05. Mrz. 1997 "},
      {"A", "", title40, Blanks(29) + title40.substr(0, 38) + "03-05-1997 "},
      {"", "", "", Blanks(64) + "05. Mrz. 1997 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("style \"") + c.style + "\" title \"" + c.title + "\"");
    config.DateStyle = c.style;
    config.HeaderTitle = c.title;
    config.HeaderSubtitle = c.subtitle;
    std::string line = WriteHeaderLine(config, k5March1997, DosDate{3, 5, 1997});
    EXPECT_EQ(line, c.fields + "\r\n");
    EXPECT_EQ(line.size(), 78u + 2u);  // with the blank in front, as long as a rule
  }
}

// From "03-05-1997" the day is taken as the text "05" and the year as "1997", while the month "03"
// becomes the number 3.
TEST(PrepareDate, TakesTheDatePartsFromTheTenCharacterDate) {
  EXPECT_EQ(DateText(DosDate{3, 5, 1997}), "03-05-1997");
  EXPECT_EQ(PrepareDate(DosDate{3, 5, 1997}), k5March1997);
  EXPECT_EQ(PrepareDate(DosDate{12, 31, 2099}), (NewsDate{"31", 12, "2099"}));
  EXPECT_EQ(PrepareDate(DosDate{1, 1, 1980}), (NewsDate{"01", 1, "1980"}));
}

// The names must all have four bytes or the date field would change width: "01", ". ", the name, a
// blank, "2024" and a blank make 14. The dot in "Dez." belongs to the name; May has FFh in its
// place, which code page 437 shows as a blank.
TEST(PrepareDate, EveryMonthNameFillsFourColumnsAndMayEndsInFFh) {
  for (std::string_view name : MonthNames) EXPECT_EQ(name.size(), 4u) << name;
  NewsConfig config = SampleConfig();
  std::string line = WriteHeaderLine(config, PrepareDate(DosDate{5, 1, 2024}), DosDate{});
  EXPECT_NE(line.find("01. \x4D\x61\x69\xFF 2024 "), std::string::npos) << line;
  line = WriteHeaderLine(config, PrepareDate(DosDate{12, 24, 2024}), DosDate{});
  EXPECT_NE(line.find("24. Dez. 2024 "), std::string::npos) << line;
}

// The name is cut by length, not at a dot: "NEWS" keeps only "N" and becomes "NBAK". Wildcards
// pass through unchanged, and a name shorter than three characters raises error 5.
TEST(BackupFileName, ReplacesTheLastThreeCharacters) {
  struct Case {
    const char* news;
    const char* backup;
  };
  for (Case c : {Case{"NEWS.TXT", "NEWS.BAK"}, Case{"NEWS", "NBAK"}, Case{"TXT", "BAK"},
                 Case{"NEWSBAK", "NEWSBAK"}, Case{"N?WS.TXT", "N?WS.BAK"}}) {
    EXPECT_EQ(BackupFileName(c.news), c.backup);
  }
  for (const char* short_name : {"", "A", "AB"}) {
    try {
      BackupFileName(short_name);
      // Without this a call that raises nothing would pass unnoticed.
      ADD_FAILURE() << "no error for \"" << short_name << "\"";
    } catch (const RunError& failure) {
      EXPECT_EQ(failure.number(), 5);
    }
  }
}

// The news file read back for --edit gives the nine lines it was written
// with, whatever else the file holds.
TEST(ReadNewsLines, GivesBackTheLinesOfEitherLayout) {
  struct Case {
    const char* name;
    NewsConfig config;
    std::string date_style;
  };
  NewsConfig no_colours = SampleConfig();
  no_colours.FrameColour = no_colours.HeaderColour = no_colours.HeadlineColour = no_colours.BodyColour = "";
  NewsConfig odd = SampleConfig();
  // The line ends inside the lead line and the tail add records at both ends of the file, so the
  // news lines can't be found by counting records from the top or the bottom.
  odd.LeadLine = "two\r\nlines";  // a quoted value
  odd.TailText = "\r\n\r\nthe end\r\n";
  odd.HeaderTitle = std::string(40, 'T');
  odd.BodyColour = "[body]";  // no colour code, but the configured one
  const Case cases[] = {{"standard", SampleConfig(), ""},
                        {"layout A", SampleConfig(), "A"},
                        {"empty colour values", no_colours, ""},
                        {"line ends in the lead line and the tail, a long title", odd, "a"}};
  // 77 characters is the longest line that can be read back; 78 is refused further down. "@X0C
  // red" checks that only the code the writer put in front is removed, not one that belongs to the
  // text.
  const NewsLines lines = {"Head 1", "", std::string(77, '\xDB'), " b4 ", "\x15\x7F\xFF", "@X0C red", "b7",
                           "",       "@"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewsConfig config = c.config;
    config.DateStyle = c.date_style;
    const std::string file = FormatNewsFile(config, lines, k5March1997, DosDate{3, 5, 1997});
    const NewsReadBack read = ReadNewsLines(file, config.BodyColour);
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(read.lines) << read.why_not;
    EXPECT_EQ(*read.lines, lines);
  }
  // Colours changed since the file was written: the file's own frame,
  // header and headline colours, and "@X" codes in front of the body lines.
  const std::string file = FormatNewsFile(SampleConfig(), lines, k5March1997, DosDate{3, 5, 1997});
  // The file was written with @X0B, but the reader is told @X1F.
  const NewsReadBack changed = ReadNewsLines(file, "@X1F");
  ASSERT_TRUE(changed.lines) << changed.why_not;
  EXPECT_EQ(*changed.lines, lines);
}

TEST(ReadNewsLines, TellsAFileNotInTheLayout) {
  const std::string good = FormatNewsFile(SampleConfig(), SampleLines(), k5March1997, DosDate{3, 5, 1997});
  // Replaces the first match only. The searched text must occur in the file, otherwise replace
  // throws std::out_of_range.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string file = good;
    file.replace(file.find(from), from.size(), to);
    return file;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"some other text", "Welcome to the board!\r\nNo news today.\r\n"},
      {"cut short", good.substr(0, good.find("@X0B b7"))},
      {"LF line ends",
       [&] {
         std::string file;
         for (char c : good)
           if (c != '\r') file += c;
         return file;
       }()},
      {"a date of neither layout", with("05. Mrz. 1997", "5 March 1997 ")},
      {"another credit line", with(std::string(CreditLine), std::string(79, '*'))},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    const NewsReadBack read = ReadNewsLines(file, "@X0B");
    EXPECT_FALSE(read.lines);
    EXPECT_NE(read.why_not, "");
  }
}

// A line the editor cannot show leaves its field empty; the other lines
// are read back all the same.
TEST(ReadNewsLines, KeepsTheLinesItCanReadWhenOthersItCannot) {
  const std::string good = FormatNewsFile(SampleConfig(), SampleLines(), k5March1997, DosDate{3, 5, 1997});
  auto with = [&](std::string_view from, std::string_view to) {
    std::string file = good;
    file.replace(file.find(from), from.size(), to);
    return file;
  };
  const struct {
    const char* name;
    std::string file;
    // News line numbers count from 1, in ascending order: "Head 2" is 2, "b4" is 4.
    std::vector<int> not_read;
    const char* why;
  } cases[] = {
      {"a line without its colour code", with("@X0C Head 2", "Head 2"), {2}, "colour code"},
      {"a fill character in a line", with("@X0B b4", "@X0B b_4"), {4}, "holds \"_\""},
      {"a line longer than its field", with("@X0B b4", "@X0B " + std::string(78, 'x')), {4}, "78 characters"},
      {"two of them",
       [&] {
         std::string file = with("@X0B b7", "@X0B b_7");
         return file.replace(file.find("@X0B b3"), 7, "b3");
       }(),
       {3, 7},
       "; news line 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NewsReadBack read = ReadNewsLines(c.file, "@X0B");
    // A damaged line does not make the whole result empty, unlike a file outside the layout; the
    // reader reports it in lines_not_read and why_not.
    ASSERT_TRUE(read.lines);
    EXPECT_EQ(read.lines_not_read, c.not_read);
    EXPECT_NE(read.why_not.find(c.why), std::string::npos) << read.why_not;
    for (int i = 1; i <= kNewsLines; ++i) {
      const std::string& line = (*read.lines)[static_cast<std::size_t>(i - 1)];
      if (std::find(c.not_read.begin(), c.not_read.end(), i) != c.not_read.end())
        EXPECT_EQ(line, "") << i;
      else
        EXPECT_EQ(line, SampleLines()[static_cast<std::size_t>(i - 1)]) << i;
    }
  }
}

}  // namespace
}  // namespace tidings
