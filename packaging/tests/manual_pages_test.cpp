// The manual pages: man renders each without a warning, and they name every
// option, environment variable and exit status that the program's --help
// names, as the README names the options and the environment.
#include "packaging_fixture.h"

namespace harbor::testing {
namespace {

// The page as man renders it at 80 columns, with groff's warnings on.
struct Rendered {
  std::string text, warnings;
};
Rendered RenderPage(const std::string& program, const TempDirectory& scratch) {
  const Outcome run =
      RunCommand({"man", "--warnings", "-l", (kBuildDir / "man" / ManualPage(program)).string()},
                 scratch.path(), {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MAN_KEEP_FORMATTING", ""}});
  EXPECT_EQ(run.exit_code, 0);
  return {run.out, run.err};
}

// Dashes as a terminal shows them: "5–76" in the page is "5-76" in --help.
std::string PlainDashes(std::string text) {
  for (const std::string dash : {"\u2010", "\u2013", "\u2212"}) {
    for (std::size_t at; (at = text.find(dash)) != std::string::npos;) text.replace(at, dash.size(), "-");
  }
  return text;
}

// The text between a heading line and the next heading (a line that does
// not begin with a blank), or the end.
std::string Section(const std::string& text, const std::string& heading) {
  const std::size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  const std::size_t body = start + heading.size() + 2;
  std::size_t end = body;
  while ((end = text.find('\n', end)) != std::string::npos && end + 1 < text.size() &&
         (text[end + 1] == ' ' || text[end + 1] == '\n'))
    ++end;
  return text.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

std::set<std::string> Options(const std::string& text) { return Mentions(text, R"((--[a-z][a-z-]*))"); }
std::set<std::string> Variables(std::string text) {
  std::erase(text, '<');
  std::erase(text, '>');
  return Mentions(text, R"(\b((?:[A-Z]+_)+[A-Z]+|DISPLAY|TERM|COLORTERM)\b)");
}
// The statuses listed at the start of an indented line.
std::set<std::string> Statuses(const std::string& section) {
  return Mentions(PlainDashes(section), R"((?:^|\n) +((?:\d+(?:-\d+)?|128\+N)) )");
}

class ManualPageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!OnPath("man")) GTEST_SKIP() << "man (man-db) is not installed";
  }
  TempDirectory scratch_;
};

TEST_P(ManualPageTest, RendersWithoutWarningsWithEverySection) {
  const Rendered page = RenderPage(GetParam(), scratch_);
  EXPECT_EQ(page.warnings, "");
  for (const std::string heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(Section(page.text, heading), "") << heading;
  EXPECT_NE(page.text.find("HARBOR BBS " + std::string(kPackageVersion)), std::string::npos);
}

TEST_P(ManualPageTest, AgreesWithTheHelpAndTheReadme) {
  const Outcome help = RunCommand({(kBuildDir / GetParam()).string(), "--help"}, scratch_.path());
  ASSERT_EQ(help.exit_code, 0);
  const std::string page = PlainDashes(RenderPage(GetParam(), scratch_).text);
  const std::string readme = ReadText(kSourceDir / "README.md");

  EXPECT_EQ(Options(Section(page, "OPTIONS")), Options(help.out));
  for (const std::string& option : Options(help.out))
    EXPECT_NE(readme.find(option), std::string::npos) << option;
  for (const std::string& variable : Variables(help.out)) {
    EXPECT_TRUE(Variables(Section(page, "ENVIRONMENT")).contains(variable)) << variable;
    EXPECT_TRUE(Variables(readme).contains(variable)) << variable;
  }
  const std::size_t status_at = help.out.find("Exit status:\n");
  ASSERT_NE(status_at, std::string::npos) << help.out;
  EXPECT_EQ(Statuses(Section(page, "EXIT STATUS")),
            Statuses(Section(help.out.substr(status_at - 1), "Exit status:")));
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPageTest, ::testing::ValuesIn(kPrograms), [](const auto& p) {
  std::string name = p.param;
  std::erase(name, '-');
  return name;
});

}  // namespace
}  // namespace harbor::testing
