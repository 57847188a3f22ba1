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
// image followed by the block.  The build stamps every program it links
// (the seal: with the board's text, or with an empty block); a freshly
// linked program has all fields zero, carries no seal and refuses to run,
// as does one whose record was zeroed or altered.  Stripping or re-linking a
// stamped program drops the block (and the program then fails its check);
// stamp it again after either.
//
// This catches damage and casual edits of the advertisement; it is a
// checksum anyone can recompute, not a signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  // Sealed by intro-stamp: a program is never at offset 0.
  bool stamped() const { return block_offset != 0; }
};

// The record of the running program, read from its memory.
StampFields OwnStamp();

// The magic that marks a record (from a constant of the program's own, so
// that a record whose magic was altered is not found).
std::vector<std::uint8_t> StampMagic();

// Where the record lies in a program file's bytes: nothing when the magic is
// missing or appears more than once.
std::optional<std::size_t> FindStampRecord(std::span<const std::uint8_t> file);

// The fields of the record at `record_at` (as FindStampRecord found it), as
// they stand in the file.
StampFields StampFieldsAt(std::span<const std::uint8_t> file, std::size_t record_at);

// crc32 of `bytes` with the checksum fields of the record at `record_at`
// (if it lies inside them) taken as zero, continuing from `crc`.
std::uint32_t StampCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes, std::size_t record_at);

// Whether a program file is as it was stamped: kUnsealed when the record's
// fields say it never was (zero), kAltered when anything differs.  An
// intact file's appended block comes with the answer: the bytes the check
// covered, for the program to use rather than read again.
enum class StampCheck { kUnsealed, kIntact, kAltered };
struct StampCheckResult {
  StampCheck check = StampCheck::kAltered;
  std::string detail;  // what is wrong, for the message
  // kIntact: the block, from block_offset to the end of `file` (inside it):
  // the 16-bit length word and the text.
  std::span<const std::uint8_t> block;
};
StampCheckResult CheckProgramFile(std::span<const std::uint8_t> file, const StampFields& stamp);

// The same check over a file taken in pieces as it is read, without the
// whole of it in memory: each piece in turn to Take, then Finish, whose
// answer is CheckProgramFile's over the pieces joined.  An intact file's
// block is then the checker's own copy, there as long as the checker is.
class ProgramFileCheck {
 public:
  explicit ProgramFileCheck(const StampFields& stamp);
  void Take(std::span<const std::uint8_t> piece);
  StampCheckResult Finish();

 private:
  // Looks for records that begin in the first `count` bytes of `held_`
  // (their magic whole in it), adds those bytes to the checksums, keeps
  // those of the block and lets them go.
  void Pass(std::size_t count);

  StampFields stamp_;
  std::vector<std::uint8_t> magic_;
  std::vector<std::uint8_t> held_;  // taken, not yet passed; the first at file offset `passed_`
  std::uint64_t passed_ = 0;
  std::optional<std::uint64_t> record_at_;
  bool more_records_ = false;  // the magic a second time
  std::uint32_t crc_ = 0;
  std::uint32_t image_crc_ = 0;
  std::vector<std::uint8_t> block_;
};

// The most a program file may hold: far more than any intro program.
inline constexpr std::size_t kMaxProgramBytes = std::size_t{256} << 20;

// Reads the ordinary file at `path`, at most `max_bytes` of it (`bytes` then
// holds max_bytes and the file more).  A directory, FIFO, device or socket
// is refused at once, without waiting for it; false with `error` set when it
// cannot be read.
bool ReadOrdinaryFile(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& bytes,
                      std::string& error);
// The same, the bytes handed to `take` in pieces of at most 64 KiB as they
// are read.
using FilePieces = std::function<void(std::span<const std::uint8_t>)>;
bool ReadOrdinaryFile(const std::string& path, std::size_t max_bytes, const FilePieces& take,
                      std::string& error);

// Stamps the program file at `program_path` with `text` (a symbolic link is
// followed to the program it names): takes off any old block, appends the
// new one and patches the record.  The new file is written beside the
// program under a fresh name (mkstemp), synced, given the program's owner,
// group and mode exactly, and renamed over it; nothing that stands under
// any other name is followed or overwritten, and what killed runs of its
// own left beside the program is removed.  A program without write
// permission for its owner or for the running user is refused, as is one
// whose owner, group or mode the new file cannot have.  Nothing is changed
// when it fails; `error` says why.
bool StampProgramFile(const std::string& program_path, std::span<const std::uint8_t> text,
                      std::string& error);

}  // namespace intro
