// The stamp record, the integrity check and the stamping of a program file.
#include "stamp/program_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file_descriptor.h"
#include "platform/replace_file.h"

namespace intro {
namespace {

// The magic that marks the record, each byte inverted: 7F "HARBOR-STAMP"
// 1A C3 5E.  The program file holds the magic itself once, in the record;
// kept plain anywhere else (even in the debugging information of a named
// constant) it would be found twice.
struct MagicBytes {
  std::uint8_t bytes[kStampMagicBytes];
};
constexpr MagicBytes kInvertedMagic = {
    {0x80, 0xB7, 0xBE, 0xAD, 0xBD, 0xB0, 0xAD, 0xD2, 0xAC, 0xAB, 0xBE, 0xB2, 0xAF, 0xE5, 0x3C, 0xA1}};

constexpr StampRecord FreshRecord() {
  StampRecord record{};
  for (std::size_t i = 0; i < kStampMagicBytes; ++i) {
    record.magic[i] = static_cast<std::uint8_t>(~kInvertedMagic.bytes[i]);
  }
  return record;
}

// The record itself.  `volatile` keeps the compiler from folding its zero
// fields into the code: the program must read what intro-stamp wrote into
// the file.
[[gnu::used]] volatile const StampRecord kProgramStamp = FreshRecord();

// The inverted magic at run time, for finding records: a change to the
// record's own magic does not touch it.  `volatile` keeps the compiler from
// folding the inversion into a plain copy.
volatile const MagicBytes kRuntimeInvertedMagic = kInvertedMagic;

// The checksums cover everything but themselves: the recorded offset is
// part of the image they check.
constexpr std::size_t kFieldsAt = offsetof(StampRecord, image_crc);
constexpr std::size_t kFieldBytes = sizeof(StampRecord) - kFieldsAt;

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
  // zlib takes at most a uInt per call.
  while (size > 0) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = static_cast<std::uint32_t>(crc32(crc, bytes, chunk));
    bytes += chunk;
    size -= chunk;
  }
  return crc;
}

std::string ErrnoText() { return std::strerror(errno); }

// Replaces the program file at `path` (its real name) with `bytes`, through
// a fresh file beside it that is renamed over it (platform's
// FileReplacement), with the program's owner, group and mode, exactly.  A
// program its owner may not write, or the running user may not, is
// refused.  On failure the program is as it was and the new file is gone.
bool ReplaceProgram(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  // What killed runs left beside the program.
  platform::RemoveStaleReplacements(path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    error = "cannot stat " + path + ": " + ErrnoText();
    return false;
  }
  if ((info.st_mode & S_IWUSR) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    error = path + " is read-only (mode " + mode + "): make it writable (chmod u+w) to stamp it";
    return false;
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    error = "you may not write " + path + ": " + ErrnoText();
    return false;
  }
  platform::FileReplacement out(path);
  if (!out.ok()) {
    error = out.problem();
    return false;
  }
  if (!out.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
    error = "cannot write " + out.problem();
    return false;
  }
  if (!out.KeepOwnerAndMode()) {
    error = out.problem() + "; stamp it as the user who owns it, or as root";
    return false;
  }
  if (!out.Commit()) {
    error = "cannot write " + out.problem();
    return false;
  }
  return true;
}

}  // namespace

StampFields OwnStamp() {
  return {kProgramStamp.block_offset, kProgramStamp.image_crc, kProgramStamp.program_crc};
}

std::vector<std::uint8_t> StampMagic() {
  std::vector<std::uint8_t> magic(kStampMagicBytes);
  for (std::size_t i = 0; i < kStampMagicBytes; ++i) {
    magic[i] = static_cast<std::uint8_t>(~kRuntimeInvertedMagic.bytes[i]);
  }
  return magic;
}

std::optional<std::size_t> FindStampRecord(std::span<const std::uint8_t> file) {
  const std::vector<std::uint8_t> magic = StampMagic();
  // memmem: the whole program file is searched at every start.
  const auto find = [&](std::size_t from) -> std::optional<std::size_t> {
    if (from > file.size()) return std::nullopt;
    const void* found = ::memmem(file.data() + from, file.size() - from, magic.data(), magic.size());
    if (found == nullptr) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - file.data());
  };
  const std::optional<std::size_t> at = find(0);
  if (!at || *at + sizeof(StampRecord) > file.size()) return std::nullopt;
  if (find(*at + 1)) return std::nullopt;
  return at;
}

StampFields StampFieldsAt(std::span<const std::uint8_t> file, std::size_t record_at) {
  StampRecord record;
  std::memcpy(&record, file.data() + record_at, sizeof record);
  return {record.block_offset, record.image_crc, record.program_crc};
}

std::uint32_t StampCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes, std::size_t record_at) {
  if (record_at >= bytes.size() || bytes.size() - record_at < sizeof(StampRecord)) {
    return Crc(crc, bytes.data(), bytes.size());
  }
  static constexpr std::uint8_t kZeros[kFieldBytes] = {};
  const std::size_t fields = record_at + kFieldsAt;
  crc = Crc(crc, bytes.data(), fields);
  crc = Crc(crc, kZeros, kFieldBytes);
  return Crc(crc, bytes.data() + fields + kFieldBytes, bytes.size() - fields - kFieldBytes);
}

StampCheckResult CheckProgramFile(std::span<const std::uint8_t> file, const StampFields& stamp) {
  ProgramFileCheck check(stamp);
  check.Take(file);
  StampCheckResult result = check.Finish();
  if (result.check == StampCheck::kIntact) result.block = file.subspan(stamp.block_offset);
  return result;
}

ProgramFileCheck::ProgramFileCheck(const StampFields& stamp) : stamp_(stamp), magic_(StampMagic()) {}

void ProgramFileCheck::Take(std::span<const std::uint8_t> piece) {
  // The magic of a record that begins in a byte passed lies whole in
  // `held_`; its fields come after it, so the record is known before the
  // checksum comes to them.
  constexpr std::size_t kLookAhead = kStampMagicBytes - 1;
  if (!stamp_.stamped()) return;  // nothing to check it against
  held_.insert(held_.end(), piece.begin(), piece.end());
  if (held_.size() > kLookAhead) Pass(held_.size() - kLookAhead);
}

void ProgramFileCheck::Pass(std::size_t count) {
  const std::uint8_t* bytes = held_.data();
  for (std::size_t from = 0; from < count;) {
    const std::size_t searched = std::min(held_.size(), count + kStampMagicBytes - 1) - from;
    const void* found = ::memmem(bytes + from, searched, magic_.data(), magic_.size());
    if (found == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes);
    if (record_at_)
      more_records_ = true;
    else
      record_at_ = passed_ + at;
    from = at + 1;
  }
  // The checksums cover the record's checksum fields as zeros; the image's
  // stands when its last byte is passed, the block's bytes are kept.
  static constexpr std::uint8_t kZeros[kFieldBytes] = {};
  for (std::size_t i = 0; i < count;) {
    const std::uint64_t at = passed_ + i;
    const std::uint8_t* run = bytes + i;
    std::size_t length = count - i;
    if (record_at_) {
      const std::uint64_t fields = *record_at_ + kFieldsAt;
      if (at < fields) {
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, fields - at));
      } else if (at < fields + kFieldBytes) {
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, fields + kFieldBytes - at));
        run = kZeros;
      }
    }
    if (at < stamp_.block_offset) {
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, stamp_.block_offset - at));
      crc_ = Crc(crc_, run, length);
      if (at + length == stamp_.block_offset) image_crc_ = crc_;
    } else {
      crc_ = Crc(crc_, run, length);
      block_.insert(block_.end(), run, run + length);
    }
    i += length;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
  passed_ += count;
}

StampCheckResult ProgramFileCheck::Finish() {
  Pass(held_.size());
  const auto altered = [](const char* detail) { return StampCheckResult{StampCheck::kAltered, detail, {}}; };
  if (!stamp_.stamped()) return {StampCheck::kUnsealed, "it carries no seal", {}};
  // Room for the image and the length word (an offset near the top of its
  // range must not wrap around).
  if (passed_ < 2 || passed_ - 2 < stamp_.block_offset) {
    return altered("it is shorter than when its text was stamped");
  }
  if (!record_at_ || more_records_ || *record_at_ + sizeof(StampRecord) > passed_) {
    return altered("its stamp record is missing");
  }
  if (*record_at_ + sizeof(StampRecord) > stamp_.block_offset) {
    return altered("its stamp record lies outside its image");
  }
  // The image first, then the block on from the image's checksum: both
  // recorded checksums must hold.
  if (image_crc_ != stamp_.image_crc) return altered("its image checksum does not match");
  if (crc_ != stamp_.program_crc) return altered("its checksum does not match");
  return {StampCheck::kIntact, {}, block_};
}

bool ReadOrdinaryFile(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& bytes,
                      std::string& error) {
  bytes.clear();
  return ReadOrdinaryFile(
      path, max_bytes,
      [&bytes](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
      },
      error);
}

bool ReadOrdinaryFile(const std::string& path, std::size_t max_bytes, const FilePieces& take,
                      std::string& error) {
  // Opened without waiting: opening a FIFO for reading would otherwise wait
  // for a writer.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    error = "cannot open " + path + ": " + ErrnoText();
    return false;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    error = "cannot read " + path + ": " + ErrnoText();
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    const char* kind = S_ISDIR(info.st_mode)                            ? "a directory"
                       : S_ISFIFO(info.st_mode)                         ? "a FIFO"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                        : "a socket";
    error = "cannot read " + path + ": it is " + kind + ", not an ordinary file";
    return false;
  }
  // One buffer for every piece, left as it comes (the reads fill it).
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
  std::size_t have = 0;
  while (have < max_bytes) {
    const ssize_t got = ::read(file.get(), buffer.get(), std::min(kPiece, max_bytes - have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path + ": " + ErrnoText();
      return false;
    }
    if (got == 0) break;
    take({buffer.get(), static_cast<std::size_t>(got)});
    have += static_cast<std::size_t>(got);
  }
  return true;
}

bool StampProgramFile(const std::string& program_path, std::span<const std::uint8_t> text,
                      std::string& error) {
  if (text.size() > kMaxStampedText) {
    error = "the text has more than " + std::to_string(kMaxStampedText) + " characters; at most " +
            std::to_string(kMaxStampedText) + " fit into the program";
    return false;
  }
  // The program file itself, also when it was named by a symbolic link: the
  // new file goes beside it, and it is its name that gets replaced.
  char* resolved = ::realpath(program_path.c_str(), nullptr);
  if (resolved == nullptr) {
    error = "cannot find " + program_path + ": " + ErrnoText();
    return false;
  }
  const std::string path = resolved;
  std::free(resolved);

  std::vector<std::uint8_t> file;
  if (!ReadOrdinaryFile(path, kMaxProgramBytes, file, error)) return false;
  if (file.size() >= kMaxProgramBytes) {
    error = program_path + " is larger than any intro program (" + std::to_string(kMaxProgramBytes >> 20) +
            " MiB or more): is it the intro program?";
    return false;
  }
  const std::optional<std::size_t> record_at = FindStampRecord(file);
  if (!record_at) {
    error = program_path + " holds no stamp record (or more than one): is it the intro program?";
    return false;
  }

  // The load image: the whole file of a fresh build, the part before the old
  // block of a stamped one, provided that part is still as it was stamped.
  // A stamped program that has become shorter than its old image was
  // stripped or re-linked in place: its block is gone and the whole file is
  // the new image.
  const StampFields old = StampFieldsAt(file, *record_at);
  if (old.stamped() && old.block_offset <= file.size()) {
    if (*record_at + sizeof(StampRecord) > old.block_offset ||
        StampCrc(0, std::span(file).first(old.block_offset), *record_at) != old.image_crc) {
      error = program_path + " was changed after it was stamped (stripped or patched?); stamp a fresh build";
      return false;
    }
    file.resize(old.block_offset);
  }

  // The offset goes into the record first: the checksums cover it.
  StampRecord record;
  std::memcpy(&record, file.data() + *record_at, sizeof record);
  record.block_offset = file.size();
  std::memcpy(file.data() + *record_at, &record, sizeof record);
  record.image_crc = StampCrc(0, file, *record_at);
  const auto n = static_cast<std::uint16_t>(text.size());
  file.push_back(static_cast<std::uint8_t>(n & 0xFF));
  file.push_back(static_cast<std::uint8_t>(n >> 8));
  file.insert(file.end(), text.begin(), text.end());
  record.program_crc =
      Crc(record.image_crc, file.data() + record.block_offset, file.size() - record.block_offset);
  std::memcpy(file.data() + *record_at, &record, sizeof record);
  // A text holding the record's mark (possible only with raw bytes) would
  // leave the program unable to find its own record: it would refuse to run.
  if (FindStampRecord(file) != record_at) {
    error =
        "the text holds the 16 bytes that mark the program's stamp record; the program could not "
        "find its text again: leave those bytes out";
    return false;
  }
  return ReplaceProgram(path, file, error);
}

}  // namespace intro
