/*
 * Turns pixel indices into LZW codes and appends them to the caller's vector as length-prefixed
 * sub-blocks. Code extends the current string while Find knows it, then sends its code through Put
 * and records the longer string with Add. Put gathers bits and hands whole bytes to PutByte. Code
 * resets the table and the bit buffer at its start, so one coder can serve many images in turn.
 */
#include "images/gif_lzw.h"

namespace intro {

int GifLzwCoder::Find(std::uint32_t key) const {
  for (std::uint32_t slot = FirstSlot(key);; slot = (slot + 1) & kSlotMask) {
    const std::uint32_t entry = slots_[slot];
    if (entry == kEmpty) return -1;
    if (entry >> 12 == key) return static_cast<int>(entry & 0xFFF);
  }
}

void GifLzwCoder::Add(std::uint32_t key) {
  std::uint32_t slot = FirstSlot(key);
  while (slots_[slot] != kEmpty) slot = (slot + 1) & kSlotMask;
  // A 12-bit prefix and an 8-bit pixel leave 12 bits for the code; codes stop at 4094, so no entry
  // can equal kEmpty.
  slots_[slot] = key << 12 | static_cast<std::uint32_t>(next_code_);
  ++next_code_;
}

void GifLzwCoder::ClearTable() {
  slots_.fill(kEmpty);
  next_code_ = (1 << min_code_size_) + 2;  // after the clear and end codes
  code_bits_ = min_code_size_ + 1;
}

void GifLzwCoder::PutByte(std::uint8_t byte) {
  if ((*out_)[block_at_] == 255) {
    block_at_ = out_->size();
    out_->push_back(0);
  }
  out_->push_back(byte);
  ++(*out_)[block_at_];
}

void GifLzwCoder::Put(int code) {
  bits_ |= static_cast<std::uint64_t>(code) << bit_count_;
  bit_count_ += code_bits_;
  for (; bit_count_ >= 8; bit_count_ -= 8, bits_ >>= 8) PutByte(static_cast<std::uint8_t>(bits_));
  // The code added after this one may be the first that needs a bit more.
  if (next_code_ >= (1 << code_bits_) && code_bits_ < kMostBits) ++code_bits_;
}

void GifLzwCoder::Code(int min_code_size, const std::uint8_t* pixels, std::size_t count,
                       std::vector<std::uint8_t>& out) {
  out_ = &out;
  block_at_ = out.size();
  out.push_back(0);
  bits_ = 0;
  bit_count_ = 0;
  min_code_size_ = min_code_size;
  const int clear_code = 1 << min_code_size;
  ClearTable();
  Put(clear_code);
  if (count > 0) {
    int prefix = pixels[0];
    for (std::size_t i = 1; i < count; ++i) {
      const std::uint32_t key = Key(prefix, pixels[i]);
      const int code = Find(key);
      if (code >= 0) {
        prefix = code;
        continue;
      }
      Put(prefix);
      if (next_code_ == (1 << kMostBits) - 1) {
        // Sent before ClearTable, which narrows the code width: the decoder still reads this code
        // at 12 bits.
        Put(clear_code);
        ClearTable();
      } else {
        Add(key);
      }
      prefix = pixels[i];
    }
    Put(prefix);
  }
  Put(clear_code + 1);
  // The last bits, at most 7, go out padded with zeros.
  if (bit_count_ > 0) PutByte(static_cast<std::uint8_t>(bits_));
  out_ = nullptr;
}

}  // namespace intro
