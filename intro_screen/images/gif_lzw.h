// The LZW coding of a GIF image's pixels (GIF89a, section 22 and appendix
// F): codes from the minimum code size + 1 bits up to 12, a clear code
// first and whenever the code table is full, the end code last, packed
// least significant bit first into sub-blocks of at most 255 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace intro {

// Codes GIF images, one at a time, with the greedy LZW of the format: each
// code stands for the longest string of pixels that the code table holds.
// The table is cleared as giflib clears it, when code 4095 would be the
// next, so the bytes are those giflib makes of the same pixels.
class GifLzwCoder {
 public:
  GifLzwCoder() { slots_.fill(kEmpty); }

  // Appends the image data of `count` pixels (row by row) to `out`: its
  // sub-blocks, each a length byte (1-255) and that many bytes of codes.
  // The minimum code size (2-8) before them and the empty block after them
  // are the caller's.  Every index must be below 1 << min_code_size.
  void Code(int min_code_size, const std::uint8_t* pixels, std::size_t count, std::vector<std::uint8_t>& out);

 private:
  static constexpr int kMostBits = 12;
  static constexpr int kSlotBits = 13;  // 8192 slots for at most 4096 strings
  static constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  // A string as a key: the code of all but its last pixel, and that pixel.
  static std::uint32_t Key(int prefix, std::uint8_t pixel) {
    return static_cast<std::uint32_t>(prefix) << 8 | pixel;
  }
  static std::uint32_t FirstSlot(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }
  // The code of the string `key`, or -1.
  int Find(std::uint32_t key) const;
  void Add(std::uint32_t key);
  void ClearTable();
  void Put(int code);
  void PutByte(std::uint8_t byte);

  // The code table, open addressing: key << 12 | code, or kEmpty.
  std::array<std::uint32_t, std::size_t{1} << kSlotBits> slots_;
  int min_code_size_ = 2;
  int next_code_ = 0;
  int code_bits_ = 0;
  std::uint64_t bits_ = 0;  // codes not yet in whole bytes, least significant first
  int bit_count_ = 0;
  std::vector<std::uint8_t>* out_ = nullptr;
  std::size_t block_at_ = 0;  // the length byte of the sub-block being filled
};

}  // namespace intro
