// The stamp record, the integrity check and the stamping of a program file.
#include "program_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace intro {
namespace {

// The record itself.  `volatile` keeps the compiler from folding its zero
// fields into the code: the program must read what intro-stamp wrote into
// the file.  The magic exists once in the program file; code that needs it
// copies it out of this record rather than holding a second copy.
[[gnu::used]] volatile const StampRecord kProgramStamp = {
    {0x7F, 'H', 'A', 'R', 'B', 'O', 'R', '-', 'S', 'T', 'A', 'M', 'P', 0x1A, 0xC3, 0x5E}, 0, 0, 0};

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

StampFields FieldsAt(std::span<const std::uint8_t> file, std::size_t record_at) {
  StampRecord record;
  std::memcpy(&record, file.data() + record_at, sizeof record);
  return {record.block_offset, record.image_crc, record.program_crc};
}

std::string ErrnoText() { return std::strerror(errno); }

// A file descriptor closed on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports whether the close (and so the last write) worked.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

StampFields OwnStamp() {
  return {kProgramStamp.block_offset, kProgramStamp.image_crc, kProgramStamp.program_crc};
}

std::vector<std::uint8_t> StampMagic() {
  std::vector<std::uint8_t> magic(kStampMagicBytes);
  for (std::size_t i = 0; i < kStampMagicBytes; ++i) magic[i] = kProgramStamp.magic[i];
  return magic;
}

std::optional<std::size_t> FindStampRecord(std::span<const std::uint8_t> file) {
  const std::vector<std::uint8_t> magic = StampMagic();
  const auto first = std::search(file.begin(), file.end(), magic.begin(), magic.end());
  if (first == file.end()) return std::nullopt;
  const auto at = static_cast<std::size_t>(first - file.begin());
  if (at + sizeof(StampRecord) > file.size()) return std::nullopt;
  if (std::search(first + 1, file.end(), magic.begin(), magic.end()) != file.end()) {
    return std::nullopt;
  }
  return at;
}

std::uint32_t StampCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes,
                       std::size_t record_at) {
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
  if (!stamp.stamped()) return {StampCheck::kUnstamped, {}};
  if (file.size() < stamp.block_offset + 2) {
    return {StampCheck::kAltered, "it is shorter than when its text was stamped"};
  }
  const std::optional<std::size_t> record_at = FindStampRecord(file);
  if (!record_at) return {StampCheck::kAltered, "its stamp record is missing"};
  // The checksum fields take no part in the checksums: each is checked.
  if (StampCrc(0, file, *record_at) != stamp.program_crc ||
      StampCrc(0, file.first(stamp.block_offset), *record_at) != stamp.image_crc) {
    return {StampCheck::kAltered, "its checksum does not match"};
  }
  return {StampCheck::kIntact, {}};
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path + ": " + ErrnoText();
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) {
    error = "cannot read " + path + ": " + ErrnoText();
    return false;
  }
  return true;
}

bool StampProgramFile(const std::string& program_path, std::span<const std::uint8_t> text,
                      std::string& error) {
  if (text.size() > kMaxStampedText) {
    error = "the text has " + std::to_string(text.size()) + " characters; at most " +
            std::to_string(kMaxStampedText) + " fit into the program";
    return false;
  }
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(program_path, file, error)) return false;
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
  const StampFields old = FieldsAt(file, *record_at);
  if (old.stamped() && old.block_offset <= file.size()) {
    if (*record_at + sizeof(StampRecord) > old.block_offset ||
        StampCrc(0, std::span(file).first(old.block_offset), *record_at) != old.image_crc) {
      error = program_path +
              " was changed after it was stamped (stripped or patched?); stamp a fresh build";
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

  // Write beside the program and rename over it, so a failure leaves the
  // old file as it was.
  struct stat info {};
  if (::stat(program_path.c_str(), &info) != 0) {
    error = "cannot stat " + program_path + ": " + ErrnoText();
    return false;
  }
  const std::string temp_path = program_path + ".stamping";
  Fd out(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, info.st_mode & 07777));
  if (out.get() < 0) {
    error = "cannot create " + temp_path + ": " + ErrnoText();
    return false;
  }
  const bool written = WriteAll(out.get(), file) && ::fchmod(out.get(), info.st_mode & 07777) == 0;
  const std::string write_error = ErrnoText();
  if (!written || !out.Close()) {
    error = "cannot write " + temp_path + ": " + (written ? ErrnoText() : write_error);
    ::unlink(temp_path.c_str());
    return false;
  }
  if (::rename(temp_path.c_str(), program_path.c_str()) != 0) {
    error = "cannot replace " + program_path + ": " + ErrnoText();
    ::unlink(temp_path.c_str());
    return false;
  }
  return true;
}

}  // namespace intro
