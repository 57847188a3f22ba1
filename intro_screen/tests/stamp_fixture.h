// A stand-in for a freshly built intro program file: some bytes, the stamp
// record with zero fields, some more bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "intro_fixtures.h"
#include "stamp/program_stamp.h"

namespace intro::testing {

inline std::vector<std::uint8_t> FreshProgram(std::size_t before = 1000, std::size_t after = 3000) {
  std::vector<std::uint8_t> file;
  for (std::size_t i = 0; i < before; ++i) file.push_back(static_cast<std::uint8_t>(i * 7));
  const std::vector<std::uint8_t> magic = StampMagic();
  file.insert(file.end(), magic.begin(), magic.end());
  file.insert(file.end(), sizeof(StampRecord) - magic.size(), 0);
  for (std::size_t i = 0; i < after; ++i) file.push_back(static_cast<std::uint8_t>(i * 13 + 1));
  return file;
}

// The record fields as they stand in a program file.
inline StampFields FieldsOf(const std::vector<std::uint8_t>& file) {
  const auto at = FindStampRecord(file);
  return at ? StampFieldsAt(file, *at) : StampFields{};
}

// A program file in `dir` sealed with `text` (none: an empty block), as
// the build leaves every program, and the record fields it carries.
struct SealedProgram {
  std::string path;
  StampFields stamp;
};
inline SealedProgram SealProgram(const ScratchDir& dir, std::string_view text = {}) {
  SealedProgram program{dir.File("sealed-intro"), {}};
  WriteFile(program.path, FreshProgram());
  std::string error;
  if (StampProgramFile(program.path, Bytes(std::string(text)), error)) {
    program.stamp = FieldsOf(ReadFile(program.path));
  }
  return program;
}

}  // namespace intro::testing
