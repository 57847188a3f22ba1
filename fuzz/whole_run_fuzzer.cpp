// One whole run of the news generator: configuration bytes and key bytes
// from the input, the real file layer on a temporary tree mapped as drive
// C, the in-memory console.  Whatever the bytes: the run ends with the
// closing screen, the error screen with a known error number, or at the end
// of the keys; it never leaves a temporary file behind, never touches the
// file beside the drive, and a news file named without wildcards is still
// there at the end (its old or its new content).
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/run_error.h"
#include "files/dos_files.h"
#include "files/host_dos_files.h"
#include "fuzz_check.h"
#include "fuzz_temp_tree.h"
#include "main_line/news_config.h"
#include "main_line/tidings.h"
#include "memory_console_host.h"

namespace {

bool KnownEnd(int code) {
  if (code == 0) return true;
  for (const tidings::error::Known& known : tidings::error::kKnown)
    if (code == known.number) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string config = input.ConsumeRandomLengthString(400);

  fuzzing::TempTree tree;
  tree.Put("c/BBS/TIDINGS.CFG", config);
  tree.Put("c/TXT/NEWS.TXT", "old news");
  tree.Put("c/TXT/NEWS.BAK", "old backup");
  tree.Put("outside/KEEP.TXT", "keep");
  const std::filesystem::path c = tree / "c";

  tidings::testing::MemoryConsoleHost host;
  // The keys: a byte 0 and the byte after it are an extended key.
  while (input.remaining_bytes() > 0) {
    const auto byte = input.ConsumeIntegral<std::uint8_t>();
    if (byte == 0)
      host.Press(tidings::Key::Extended(input.ConsumeIntegral<std::uint8_t>()));
    else
      host.Press(tidings::Key::Byte(byte));
  }

  tidings::HostDosFiles files({{'C', c.string()}}, (c / "BBS").string(), tidings::PosixSystemCalls(), [] {
    return tidings::DosDate{5, 3, 1997};
  });
  tidings::Console console(host);
  int code = 0;
  try {
    code = tidings::RunTidings(console, files, "");
  } catch (const tidings::SessionEnd& end) {
    code = end.exit_code;
    FUZZ_CHECK(code == 2);  // the keys ran out; this host never breaks
  }
  FUZZ_CHECK(code == 2 || KnownEnd(code));

  FUZZ_CHECK(tree.Get("outside/KEEP.TXT") == "keep");
  std::optional<tidings::NewsConfig> values;
  try {
    values = tidings::DecodeNewsConfig(config, tidings::ConfigEncoding::kDetect).values;
  } catch (const tidings::RunError&) {
  }
  // No temporary file stays, unless the news file itself was given a name
  // like one.
  std::string news_name = values ? values->NewsFileName : std::string();
  for (char& ch : news_name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (news_name.find(".tidings-") == std::string::npos) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root()))
      FUZZ_CHECK(!entry.path().filename().string().starts_with(".tidings-"));
  }
  // The news file is never lost.  A news file name spelled in another case
  // (NEWS.TxT) is the same DOS name: the new file takes that spelling and
  // the old one goes, so any spelling of it counts.
  if (values && !tidings::HasWildcards(values->NewsFileName)) {
    bool news_there = false;
    for (const auto& entry : std::filesystem::directory_iterator(c / "TXT")) {
      std::string name = entry.path().filename().string();
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      news_there = news_there || name == "NEWS.TXT";
    }
    FUZZ_CHECK(news_there);
  }
  return 0;
}
