// The web page as the intro program writes it: base64, the template filled
// in, the page written whole or not at all.
#include "web/web_page.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "headless_chromium.h"
#include "intro_fixtures.h"

namespace intro {
namespace {

using testing::Bytes;
using testing::FromBase64;
using testing::ScratchDir;

TEST(WebPageTest, Base64OfEveryRemainder) {
  // RFC 4648, section 10.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Base64(Bytes(c.in)), c.out);
  }
  const std::vector<std::uint8_t> high = {0xFF, 0xFE, 0x00, 0xFB};
  EXPECT_EQ(Base64(high), "//4A+w==");
}

std::string Between(const std::string& page, const std::string& open, const std::string& close) {
  const std::size_t from = page.find(open);
  if (from == std::string::npos) return "<missing " + open + ">";
  const std::size_t start = from + open.size();
  return page.substr(start, page.find(close, start) - start);
}

TEST(WebPageTest, TemplateFilledWithScriptPackedModuleTextAndLabel) {
  const std::vector<std::uint8_t> module = {0x00, 0x61, 0x73, 0x6D, 1, 0, 0, 0, 42, 42, 42, 42};
  const std::string tmpl =
      "<canvas aria-label=\"@INTRO_LABEL@\"></canvas><m>@INTRO_MODULE@</m>"
      "<t>@INTRO_TEXT@</t><script>@INTRO_LOADER@</script>";
  const WebAssets assets{module, tmpl, "play(@INTRO_MAX_FRAME@); // @INTRO_TEXT@ stays"};
  // Glyph codes 0-255: a control code, a code above 127, characters that
  // an attribute must escape, runs of spaces.
  const std::vector<std::uint8_t> text = {'A', ' ', ' ', '<', '&', '"', '>', 0x0D, 0xB0, 'z', ' '};
  const std::string page = BuildWebPage(assets, text);

  EXPECT_EQ(Between(page, "<script>", "</script>"), "play(1000000); // @INTRO_TEXT@ stays");
  EXPECT_EQ(FromBase64(Between(page, "<t>", "</t>")), text);
  EXPECT_EQ(Between(page, "aria-label=\"", "\""), "A &lt;&amp;&quot;&gt; z");

  // The module is zlib-compressed, as DecompressionStream("deflate") takes it.
  const std::vector<std::uint8_t> packed = FromBase64(Between(page, "<m>", "</m>"));
  std::vector<std::uint8_t> unpacked(module.size() + 16);
  uLongf size = static_cast<uLongf>(unpacked.size());
  ASSERT_EQ(uncompress(unpacked.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  unpacked.resize(size);
  EXPECT_EQ(unpacked, module);

  // No text: the title labels the picture.
  EXPECT_EQ(Between(BuildWebPage(assets, {}), "aria-label=\"", "\""), "HARBOR BBS");
}

TEST(WebPageTest, WrittenWholeOrNotAtAll) {
  ScratchDir scratch;
  std::string error;
  const std::string dir = scratch.File("site/ad");
  ASSERT_TRUE(WriteWebPage(dir, "<p>page</p>", error)) << error;
  EXPECT_EQ(testing::ReadFile(dir + "/index.html"), Bytes("<p>page</p>"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  // A directory where the page should go, or a link: refused, and nothing
  // is left beside it.
  std::filesystem::create_directories(scratch.File("blocked/index.html"));
  testing::WriteFile(scratch.File("victim"), Bytes("x"));
  std::filesystem::create_directories(scratch.File("linked"));
  std::filesystem::create_symlink(scratch.File("victim"), scratch.File("linked/index.html"));
  for (const char* name : {"blocked", "linked"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(WriteWebPage(scratch.File(name), "<p>page</p>", error));
    EXPECT_NE(error.find(std::string(name) + "/index.html"), std::string::npos) << error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.File(name)), {}), 1);
  }
  EXPECT_EQ(testing::ReadFile(scratch.File("victim")), Bytes("x"));

  testing::WriteFile(scratch.File("file"), Bytes("x"));
  EXPECT_FALSE(WriteWebPage(scratch.File("file/sub"), "<p>page</p>", error));
  EXPECT_NE(error.find("cannot create the directory"), std::string::npos) << error;
}

TEST(WebExportTest, CarriesTheCheckedTextAndRefusesAProgramThatFailsTheCheck) {
  ScratchDir scratch;
  const std::vector<std::uint8_t> module = {0x00, 0x61, 0x73, 0x6D, 1, 0, 0, 0};
  const WebAssets assets{module, "<t>@INTRO_TEXT@</t><l>@INTRO_LABEL@</l>", ""};

  // The text as the block gives it: the bytes behind its first N are not
  // shown, so they are not on the page either.
  std::vector<std::uint8_t> block = testing::TextBlock("HARBOR <&> 1200");
  block.push_back('!');
  IntroOutcome outcome = RunWebExport(
      scratch.File("site"),
      [&] {
        return CheckedProgram{{}, block};
      },
      assets);
  ASSERT_EQ(outcome.exit_code, kExitKeyPressed) << outcome.problem;
  const auto bytes = testing::ReadFile(scratch.File("site/index.html"));
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_EQ(FromBase64(Between(page, "<t>", "</t>")), Bytes("HARBOR <&> 1200"));
  EXPECT_EQ(Between(page, "<l>", "</l>"), "HARBOR &lt;&amp;&gt; 1200");

  // Refused as the intro refuses to run, and no page.
  outcome = RunWebExport(
      scratch.File("other"),
      [] {
        return CheckedProgram{"intro has been altered", {}};
      },
      assets);
  EXPECT_EQ(outcome.exit_code, kExitAltered);
  EXPECT_EQ(outcome.problem, "intro has been altered");
  EXPECT_FALSE(std::filesystem::exists(scratch.File("other")));
}

TEST(WebExportTest, WithoutTheModuleItSaysHowToGetOne) {
  ScratchDir scratch;
  bool checked = false;
  const IntroOutcome outcome = RunWebExport(
      scratch.File("site"),
      [&] {
        checked = true;
        return CheckedProgram{"intro has been altered", {}};
      },
      WebAssets{});
  EXPECT_EQ(outcome.exit_code, kExitImagesFailed);
  EXPECT_NE(outcome.problem.find("emscripten (tools/install-dependencies web)"), std::string::npos)
      << outcome.problem;
  EXPECT_FALSE(std::filesystem::exists(scratch.File("site")));
  EXPECT_FALSE(checked) << "the module is missing before anything is checked";
}

}  // namespace
}  // namespace intro
