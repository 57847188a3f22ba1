// The SAUCE record that closes an ANSI art file (Standard Architecture for
// Universal Comment Extensions): after the picture's bytes an end-of-file
// byte 1Ah, which ends the file for the programs that show it, then 128
// bytes:
//
//   offset  size  field
//        0     5  "SAUCE"
//        5     2  version "00"
//        7    35  title        code page 437, padded with blanks
//       42    20  author       (as are the title and the group)
//       62    20  group
//       82     8  date, CCYYMMDD
//       90     4  size of the file before the end-of-file byte and the
//                 record (little-endian)
//       94     1  data type: 1, character
//       95     1  file type: 1, ANSi (a still picture), or 2, ANSiMation
//                 (an animation, which viewers play at a line's pace)
//       96     2  width in characters (TInfo1)
//       98     2  height in lines (TInfo2)
//      100     4  TInfo3, TInfo4: 0
//      104     1  comment lines: 0
//      105     1  flags: bit 0 iCE colours (blink is a bright background),
//                 bits 1-2 letter spacing (01: 8-pixel font), bits 3-4
//                 aspect ratio (01: legacy, stretched as on a CRT)
//      106    22  font name, padded with NULs ("IBM VGA")
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace intro {

inline constexpr std::size_t kSauceBytes = 128;
inline constexpr char kEndOfFile = 0x1A;

enum class SauceFileType : std::uint8_t { kAnsi = 1, kAnsimation = 2 };

struct SauceFields {
  std::string title, author, group;
  std::string date;  // CCYYMMDD
  std::uint32_t file_size = 0;
  SauceFileType file_type = SauceFileType::kAnsi;
  std::uint16_t width = 80, height = 25;
  bool ice_colours = false;
};

// The end-of-file byte and the record: 129 bytes.
std::string SauceRecord(const SauceFields& fields);

// The local date today as CCYYMMDD.
std::string TodayAsSauceDate();

}  // namespace intro
