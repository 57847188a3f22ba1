// Stamping a program file with its text, and the integrity check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "intro_fixtures.h"
#include "stamp/program_stamp.h"
#include "stamp_fixture.h"

namespace intro {
namespace {

using testing::Bytes;
using testing::FieldsOf;
using testing::FreshProgram;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

TEST(StampTest, AppendsTheBlockBehindTheImageAndRecordsIt) {
  ScratchDir dir;
  const std::string path = dir.File("intro");
  const std::vector<std::uint8_t> fresh = FreshProgram();
  WriteFile(path, fresh);
  EXPECT_EQ(CheckProgramFile(fresh, FieldsOf(fresh)).check, StampCheck::kUnsealed);

  std::string error;
  ASSERT_TRUE(StampProgramFile(path, Bytes("HARBOR"), error)) << error;
  const std::vector<std::uint8_t> stamped = ReadFile(path);
  ASSERT_EQ(stamped.size(), fresh.size() + 2 + 6);
  const StampFields fields = FieldsOf(stamped);
  EXPECT_EQ(fields.block_offset, fresh.size());
  EXPECT_EQ(stamped[fresh.size()], 6);
  EXPECT_EQ(stamped[fresh.size() + 1], 0);
  EXPECT_EQ(std::string(stamped.end() - 6, stamped.end()), "HARBOR");
  // Apart from the record's fields the image is unchanged.
  const std::size_t at = *FindStampRecord(stamped);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (i >= at + kStampMagicBytes && i < at + sizeof(StampRecord)) continue;
    ASSERT_EQ(stamped[i], fresh[i]) << i;
  }
  // The check hands back the block it covered: the length word and the text.
  const StampCheckResult intact = CheckProgramFile(stamped, fields);
  EXPECT_EQ(intact.check, StampCheck::kIntact);
  EXPECT_EQ(intact.block.data(), stamped.data() + fresh.size());
  EXPECT_EQ(std::vector<std::uint8_t>(intact.block.begin(), intact.block.end()),
            testing::TextBlock("HARBOR"));

  // Stamping again replaces the block; an empty text is a block too.
  ASSERT_TRUE(StampProgramFile(path, {}, error)) << error;
  const std::vector<std::uint8_t> again = ReadFile(path);
  EXPECT_EQ(again.size(), fresh.size() + 2);
  EXPECT_EQ(FieldsOf(again).block_offset, fresh.size());
  EXPECT_EQ(CheckProgramFile(again, FieldsOf(again)).check, StampCheck::kIntact);
}

TEST(StampTest, RefusesAndLeavesTheFileAlone) {
  ScratchDir dir;
  const std::string path = dir.File("intro");
  std::string error;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> program;
    std::vector<std::uint8_t> text;
    const char* message;
  };
  std::vector<std::uint8_t> two_records = FreshProgram();
  const std::vector<std::uint8_t> more = FreshProgram(10, 10);
  two_records.insert(two_records.end(), more.begin(), more.end());
  // A stamped program whose image was changed afterwards (stripped, patched).
  WriteFile(path, FreshProgram());
  ASSERT_TRUE(StampProgramFile(path, Bytes("old text"), error));
  std::vector<std::uint8_t> patched = ReadFile(path);
  patched[5] ^= 1;
  std::vector<std::uint8_t> marked_text = Bytes("see ");
  const std::vector<std::uint8_t> magic = StampMagic();
  marked_text.insert(marked_text.end(), magic.begin(), magic.end());

  const Case cases[] = {
      {"text too long", FreshProgram(), std::vector<std::uint8_t>(5001, 'x'), "at most 5000"},
      {"not an intro program", std::vector<std::uint8_t>(500, 1), Bytes("x"), "no stamp record"},
      {"two records", two_records, Bytes("x"), "no stamp record"},
      {"image changed after stamping", patched, Bytes("x"), "changed after it was stamped"},
      {"the record's mark in the text", FreshProgram(), marked_text, "mark the program's stamp record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.program);
    error.clear();
    EXPECT_FALSE(StampProgramFile(path, c.text, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), c.program);
    EXPECT_FALSE(std::filesystem::exists(path + ".stamping"));
  }
  // A stamped program stripped afterwards (shorter than its old image) is
  // stamped as a fresh build.
  WriteFile(path, FreshProgram(1000, 3000));
  ASSERT_TRUE(StampProgramFile(path, Bytes("old text"), error)) << error;
  std::vector<std::uint8_t> stripped = ReadFile(path);
  stripped.erase(stripped.end() - (8 + 2 + 500), stripped.end());
  WriteFile(path, stripped);
  ASSERT_TRUE(StampProgramFile(path, Bytes("new"), error)) << error;
  const std::vector<std::uint8_t> restamped = ReadFile(path);
  EXPECT_EQ(restamped.size(), stripped.size() + 2 + 3);
  EXPECT_EQ(FieldsOf(restamped).block_offset, stripped.size());
  EXPECT_EQ(CheckProgramFile(restamped, FieldsOf(restamped)).check, StampCheck::kIntact);

  // 5000 characters fit.
  WriteFile(path, FreshProgram());
  EXPECT_TRUE(StampProgramFile(path, std::vector<std::uint8_t>(5000, 'x'), error)) << error;
}

// A stand-in program sealed with a board's text, as read back: its bytes,
// the record fields it carries and where its record lies.
class SealedProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::SealedProgram sealed = testing::SealProgram(dir, "Press any key");
    ASSERT_TRUE(sealed.stamp.stamped());
    stamped = ReadFile(sealed.path);
    fields = sealed.stamp;
    at = *FindStampRecord(stamped);
  }

  ScratchDir dir;
  std::vector<std::uint8_t> stamped;
  StampFields fields;
  std::size_t at = 0;
};

TEST_F(SealedProgramTest, CheckFindsEveryAlteration) {
  struct Case {
    const char* name;
    std::size_t flip;  // the byte changed
  };
  for (const Case& c : {Case{"image byte", 3}, Case{"byte behind the record", at + 40},
                        Case{"length word", fields.block_offset}, Case{"last text byte", stamped.size() - 1},
                        Case{"magic", at + 2}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> altered = stamped;
    altered[c.flip] ^= 0x20;
    EXPECT_EQ(CheckProgramFile(altered, fields).check, StampCheck::kAltered);
  }
  // The recorded offset is part of the image: a program whose record points
  // elsewhere (and so would scroll other bytes) has been altered too.
  std::vector<std::uint8_t> moved = stamped;
  moved[at + kStampMagicBytes] ^= 0x04;
  ASSERT_EQ(FieldsOf(moved).block_offset, fields.block_offset ^ 0x04);
  EXPECT_EQ(CheckProgramFile(moved, FieldsOf(moved)).check, StampCheck::kAltered);
  // An offset at the top of its range, where the room for the length word
  // would wrap around.
  for (const std::uint64_t offset : {~std::uint64_t{0}, ~std::uint64_t{0} - 1}) {
    StampFields far = fields;
    far.block_offset = offset;
    EXPECT_EQ(CheckProgramFile(stamped, far).check, StampCheck::kAltered) << offset;
  }
  std::vector<std::uint8_t> longer = stamped;
  longer.push_back(' ');
  EXPECT_EQ(CheckProgramFile(longer, fields).check, StampCheck::kAltered);
  const std::vector<std::uint8_t> cut(stamped.begin(),
                                      stamped.begin() + static_cast<long>(fields.block_offset));
  EXPECT_EQ(CheckProgramFile(cut, fields).check, StampCheck::kAltered);
  // Either checksum altered in the record (in the file, as the running
  // program then holds it).
  for (std::size_t field : {offsetof(StampRecord, image_crc), offsetof(StampRecord, program_crc)}) {
    SCOPED_TRACE(field);
    std::vector<std::uint8_t> wrong = stamped;
    wrong[at + field] ^= 0x06;
    EXPECT_EQ(CheckProgramFile(wrong, FieldsOf(wrong)).check, StampCheck::kAltered);
  }
}

TEST_F(SealedProgramTest, TheCheckInPiecesAnswersAsTheWholeCheck) {
  const std::vector<std::uint8_t> magic = StampMagic();

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    StampCheck check;
  };
  std::vector<Case> cases = {{"intact", stamped, StampCheck::kIntact}};
  // The last byte before the checksum fields, which count as zeros.
  cases.push_back({"recorded offset", stamped, StampCheck::kAltered});
  cases.back().file[at + offsetof(StampRecord, image_crc) - 1] ^= 1;
  cases.push_back({"checksum field", stamped, StampCheck::kIntact});
  cases.back().file[at + offsetof(StampRecord, program_crc)] ^= 1;
  // A second mark over the record's own fields: found before the checksum
  // comes to them, wherever a piece ends.
  cases.push_back({"a second mark", stamped, StampCheck::kAltered});
  std::copy(magic.begin(), magic.end(), cases.back().file.begin() + static_cast<long>(at + kStampMagicBytes));
  cases.push_back({"cut inside the record",
                   {stamped.begin(), stamped.begin() + static_cast<long>(at + 20)},
                   StampCheck::kAltered});
  for (const Case& c : cases) {
    const StampCheckResult whole = CheckProgramFile(c.file, fields);
    EXPECT_EQ(whole.check, c.check) << c.name;
    for (const std::size_t piece : {1, 7, 31, 32, 33, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ProgramFileCheck check(fields);
      for (std::size_t from = 0; from < c.file.size(); from += piece) {
        check.Take(std::span(c.file).subspan(from, std::min(piece, c.file.size() - from)));
      }
      const StampCheckResult pieces = check.Finish();
      EXPECT_EQ(pieces.check, whole.check);
      EXPECT_EQ(pieces.detail, whole.detail);
      EXPECT_EQ(std::vector<std::uint8_t>(pieces.block.begin(), pieces.block.end()),
                std::vector<std::uint8_t>(whole.block.begin(), whole.block.end()));
    }
  }
}

}  // namespace
}  // namespace intro
