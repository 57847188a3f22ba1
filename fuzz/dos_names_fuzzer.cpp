// DOS name resolution and wildcard matching through the real file layer on
// a temporary tree with two drives and a directory beside them: whatever
// the names, every host path the layer hands to the kernel lies inside a
// drive's directory (taken lexically, ".." included), and the file beside
// the drives is never touched.  Matching: a name without wildcards matches
// itself in any case, and "*.*" matches every name.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "base/run_error.h"
#include "files/dos_files.h"
#include "files/host_dos_files.h"
#include "fuzz_check.h"
#include "fuzz_temp_tree.h"
#include "system_call_filter.h"

namespace {

// The host's calls, each path checked first.
class ConfinedCalls : public tidings::testing::SystemCallFilter {
 public:
  ConfinedCalls(std::filesystem::path c, std::filesystem::path d) : c_(std::move(c)), d_(std::move(d)) {}

 private:
  static bool Inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto [end, unused] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return end == root.end();
  }
  bool Fails(tidings::testing::SystemCall, std::initializer_list<const char*> paths) override {
    for (const char* path : paths) {
      const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
      if (!Inside(normal, c_) && !Inside(normal, d_)) {
        std::fprintf(stderr, "host path outside the drives: %s\n", path);
        std::abort();
      }
    }
    return false;
  }

  std::filesystem::path c_, d_;
};

std::string Upper(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(tidings::Cp437ToUpper(static_cast<std::uint8_t>(c)));
  return upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzzing::TempTree tree;
  tree.Put("c/TXT/NEWS.TXT", "news");
  tree.Put("c/TXT/NEWS.BAK", "backup");
  tree.Put("c/TIDINGS.CFG", "config");
  tree.Put("c/Sub Dir/lower.txt", "lower");
  tree.Put("c/.hidden", "hidden");
  tree.Put("d/DATA/FILE.DAT", "data");
  tree.Put("outside/SECRET.TXT", "secret");
  const std::filesystem::path c = tree / "c", d = tree / "d";

  ConfinedCalls calls(c, d);
  tidings::HostDosFiles files({{'C', c.string()}, {'D', d.string()}}, (c / "TXT").string(), calls, [] {
    return tidings::DosDate{5, 3, 1997};
  });
  while (input.remaining_bytes() > 0) {
    const int operation = input.ConsumeIntegralInRange(0, 13);
    const std::string name = input.ConsumeRandomLengthString(48);
    try {
      switch (operation) {
        case 0: files.FindOrdinaryFile(name); break;
        case 1: {
          char buffer[64];
          const std::unique_ptr<tidings::InputFile> file = files.OpenInputFile(name);
          while (file->Read(buffer) > 0) {
          }
          break;
        }
        case 2: files.ChangeDirectory(name); break;
        case 3: files.ChangeDrive(name.empty() ? 'C' : name[0]); break;
        case 4: files.DeleteFiles(name); break;
        case 5: files.RenameFile(name, input.ConsumeRandomLengthString(48)); break;
        case 6: files.ReturnTo(files.CurrentLocation()); break;
        case 7: files.DiscardFile(files.WriteTemporaryFile(name)); break;
        case 8:
          files.CheckReplaceable(name, name.size() % 2 == 0 ? tidings::DosFiles::CommitRole::kNewsFile
                                                            : tidings::DosFiles::CommitRole::kBackup);
          break;
        case 9: files.LinkFile(name, input.ConsumeRandomLengthString(48)); break;
        case 10: files.ReplaceFile(name, input.ConsumeRandomLengthString(48)); break;
        case 11:
          if (files.LockCurrentDirectory()) {
            files.RemoveStaleTemporaryFiles();
            files.UnlockDirectory();
          }
          break;
        case 12:
          if (!tidings::HasWildcards(name)) {
            FUZZ_CHECK(tidings::MatchesDosPattern(name, name));
            FUZZ_CHECK(tidings::MatchesDosPattern(Upper(name), name));
            FUZZ_CHECK(tidings::SameDosName(Upper(name), name));
          }
          FUZZ_CHECK(tidings::MatchesDosPattern("*.*", name));
          break;
        case 13: files.DiscardFile(files.KeepAside(name)); break;
      }
    } catch (const tidings::RunError&) {
      // Refused names are the point of the exercise.
    }
  }
  FUZZ_CHECK(tree.Get("outside/SECRET.TXT") == "secret");
  return 0;
}
