// The stamp record and the integrity check, through the real stamping of a
// small stand-in program file: a stamped file checks intact and the check
// hands back its block with the text; stamping again replaces the text and
// keeps the image; and a file with any one byte changed afterwards, the
// record's own fields included, never checks intact (the record is read
// from the changed file, as the running program reads it from its own
// image).  The check on the raw input bytes must not fail in any other way.
// Every check is also made on the file taken in pieces, and answers alike.
// The raw bytes as a text file: taken as code page 437 they stay as they
// are but for one final line end, and every remark names a line of them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_temp_tree.h"
#include "stamp/program_stamp.h"
#include "stamp/stamp_text.h"

namespace {

std::vector<std::uint8_t> ReadBack(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  FUZZ_CHECK(intro::ReadOrdinaryFile(path, intro::kMaxProgramBytes, bytes, error));
  return bytes;
}

// The check of `file` taken in pieces of `piece` bytes, as the running
// program reads its file, answers as the check of the whole.
intro::StampCheckResult CheckedInPieces(std::span<const std::uint8_t> file, const intro::StampFields& fields,
                                        std::size_t piece) {
  const intro::StampCheckResult whole = intro::CheckProgramFile(file, fields);
  intro::ProgramFileCheck check(fields);
  for (std::size_t at = 0; at < file.size(); at += piece) {
    check.Take(file.subspan(at, std::min(piece, file.size() - at)));
  }
  const intro::StampCheckResult pieces = check.Finish();
  FUZZ_CHECK(pieces.check == whole.check && pieces.detail == whole.detail);
  FUZZ_CHECK(std::equal(pieces.block.begin(), pieces.block.end(), whole.block.begin(), whole.block.end()));
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The pieces of the check read in pieces: a size the input does not
  // spend (its bytes keep their meaning for the corpus).
  const std::size_t piece = 1 + size % 64;

  // Arbitrary bytes checked against arbitrary fields: an answer, no fault.
  {
    const auto fields_bytes = input.ConsumeBytes<std::uint8_t>(16);
    intro::StampFields fields;
    if (fields_bytes.size() == 16) {
      std::memcpy(&fields.block_offset, fields_bytes.data(), 8);
      std::memcpy(&fields.image_crc, fields_bytes.data() + 8, 4);
      std::memcpy(&fields.program_crc, fields_bytes.data() + 12, 4);
    }
    const intro::StampCheckResult result = CheckedInPieces(std::span(data, size), fields, piece);
    // An intact answer's block is the file from the recorded offset on.
    if (result.check == intro::StampCheck::kIntact) {
      FUZZ_CHECK(result.block.data() == data + fields.block_offset);
      FUZZ_CHECK(result.block.size() == size - fields.block_offset);
    }
  }

  // The input as a text file, read either way.
  {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const auto lines = 1 + static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n'));
    for (const bool cp437 : {false, true}) {
      for (const bool keep_line_end : {false, true}) {
        const intro::StampText text = intro::TextForStamping(std::span(data, size), {cp437, keep_line_end});
        for (const intro::StampText::Remark& remark : text.remarks) {
          FUZZ_CHECK(remark.line >= 1 && remark.line <= lines);
        }
        if (!cp437) continue;
        std::string_view kept = file;
        if (!keep_line_end && kept.ends_with('\n')) kept.remove_suffix(kept.ends_with("\r\n") ? 2 : 1);
        FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size()) ==
                   kept);
      }
    }
  }

  // A stand-in program: some bytes, an unstamped record, some bytes.
  const std::vector<std::uint8_t> magic = intro::StampMagic();
  std::vector<std::uint8_t> program = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegral<std::uint8_t>());
  program.insert(program.end(), magic.begin(), magic.end());
  program.resize(program.size() + sizeof(intro::StampRecord) - magic.size(), 0);
  const auto tail = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegral<std::uint8_t>());
  program.insert(program.end(), tail.begin(), tail.end());
  if (!intro::FindStampRecord(program)) return 0;  // the magic twice: no intro program
  const auto first_text = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 300));
  const auto second_text =
      input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 300));

  fuzzing::TempTree tree;
  const std::string path = (tree / "intro").string();
  tree.Put("intro", std::string(program.begin(), program.end()));
  std::string error;

  // A text that would put the record's mark into the program a second time
  // is refused, the file left as it was: surely so when the text holds the
  // mark, and when the new checksums and the bytes around them happen to
  // spell it.
  const auto holds_mark = [&](const std::vector<std::uint8_t>& text) {
    std::vector<std::uint8_t> whole = program;
    whole.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
    whole.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    whole.insert(whole.end(), text.begin(), text.end());
    return intro::FindStampRecord(whole) != intro::FindStampRecord(program);
  };
  const auto refused = [&](const std::vector<std::uint8_t>& text) {
    if (holds_mark(text))
      FUZZ_CHECK(!intro::StampProgramFile(path, text, error));
    else if (intro::StampProgramFile(path, text, error))
      return false;
    FUZZ_CHECK(error.find("stamp record") != std::string::npos);
    return true;
  };
  if (refused(first_text)) {
    FUZZ_CHECK(ReadBack(path) == program);
    return 0;
  }
  std::vector<std::uint8_t> stamped = ReadBack(path);
  std::optional<std::size_t> record_at = intro::FindStampRecord(stamped);
  FUZZ_CHECK(record_at.has_value());
  const intro::StampFields fields = intro::StampFieldsAt(stamped, *record_at);
  FUZZ_CHECK(fields.block_offset == program.size());
  FUZZ_CHECK(stamped.size() == program.size() + 2 + first_text.size());
  FUZZ_CHECK(std::equal(first_text.begin(), first_text.end(), stamped.begin() + program.size() + 2));
  // The check hands back the block it covered: the length word, the text.
  const intro::StampCheckResult intact = CheckedInPieces(stamped, fields, piece);
  FUZZ_CHECK(intact.check == intro::StampCheck::kIntact);
  FUZZ_CHECK(intact.block.size() == 2 + first_text.size());
  FUZZ_CHECK(intact.block[0] == (first_text.size() & 0xFF) && intact.block[1] == first_text.size() >> 8);
  FUZZ_CHECK(std::equal(first_text.begin(), first_text.end(), intact.block.begin() + 2));

  if (refused(second_text)) {
    FUZZ_CHECK(ReadBack(path) == stamped);
    return 0;
  }
  std::vector<std::uint8_t> restamped = ReadBack(path);
  FUZZ_CHECK(restamped.size() == program.size() + 2 + second_text.size());
  // The image stays, but for the checksum over image and text.
  const std::size_t program_crc_at = *record_at + offsetof(intro::StampRecord, program_crc);
  for (std::size_t i = 0; i < program.size(); ++i)
    if (i < program_crc_at || i >= program_crc_at + 4) FUZZ_CHECK(restamped[i] == stamped[i]);
  FUZZ_CHECK(intro::CheckProgramFile(restamped, intro::StampFieldsAt(restamped, *record_at)).check ==
             intro::StampCheck::kIntact);

  // One byte changed anywhere.
  const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, restamped.size() - 1);
  const auto flip = input.ConsumeIntegralInRange<std::uint8_t>(1, 255);
  restamped[at] ^= flip;
  // The changed byte may have spoilt the magic: then the record is not found.
  record_at = intro::FindStampRecord(restamped);
  if (record_at) {
    const intro::StampCheckResult result =
        CheckedInPieces(restamped, intro::StampFieldsAt(restamped, *record_at), piece);
    FUZZ_CHECK(result.check != intro::StampCheck::kIntact);
  }
  return 0;
}
