// The stamp of the intro's program file: where the appended text block
// starts and checksums that let the program tell whether its file (image and
// block) is still as `intro-stamp` left it.
//
// Layout of a stamped program file:
//   [0, block_offset)   the load image as the linker wrote it; it holds the
//                       stamp record below, somewhere in its data
//   block_offset        16-bit little-endian N (at most 5000)
//   block_offset + 2    the N text bytes; the file ends there
// The record's numeric fields are written by intro-stamp.  Both checksums
// are zlib crc32 values, computed with the two checksum fields taken as zero
// (the recorded offset is covered): one over the image alone, one over the
// image followed by the block.  A freshly linked program has all of them
// zero: it is unstamped, carries no text and has nothing to verify.
// Stripping or re-linking a stamped program drops the block (and the program
// then fails its check); stamp it again after either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace intro {

inline constexpr std::size_t kStampMagicBytes = 16;
inline constexpr std::size_t kMaxStampedText = 5000;

struct StampRecord {
  std::uint8_t magic[kStampMagicBytes];
  std::uint64_t block_offset;  // little-endian in the file, as on the host
  std::uint32_t image_crc;
  std::uint32_t program_crc;
};
static_assert(sizeof(StampRecord) == 32);

struct StampFields {
  std::uint64_t block_offset = 0;
  std::uint32_t image_crc = 0;
  std::uint32_t program_crc = 0;
  bool stamped() const { return block_offset != 0; }
};

// The record of the running program, read from its memory.
StampFields OwnStamp();

// The magic that marks a record, as the running program holds it.
std::vector<std::uint8_t> StampMagic();

// Where the record lies in a program file's bytes: nothing when the magic is
// missing or appears more than once.
std::optional<std::size_t> FindStampRecord(std::span<const std::uint8_t> file);

// crc32 of `bytes` with the checksum fields of the record at `record_at`
// (if it lies inside them) taken as zero, continuing from `crc`.
std::uint32_t StampCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes,
                       std::size_t record_at);

// Whether a program file is as it was stamped.
enum class StampCheck { kUnstamped, kIntact, kAltered };
struct StampCheckResult {
  StampCheck check = StampCheck::kAltered;
  std::string detail;  // what is wrong, for the message
};
StampCheckResult CheckProgramFile(std::span<const std::uint8_t> file, const StampFields& stamp);

// Reads a whole file; false with `error` set on failure.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Stamps the program file at `program_path` with `text`: takes off any old
// block, appends the new one and patches the record.  Nothing is changed
// when it fails; `error` says why.
bool StampProgramFile(const std::string& program_path, std::span<const std::uint8_t> text,
                      std::string& error);

}  // namespace intro
