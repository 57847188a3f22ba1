#!/usr/bin/env bash
# Runs the two programs of a build under valgrind (memcheck), any error it
# reports failing the run: tidings' batch path with the example
# configuration on a scratch drive C, and intro writing 30 frames as PNG
# files and 140 as a GIF.  Builds the two programs first.
#
#   tools/valgrind.sh [build directory, default: build]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}")
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DWARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"${JOBS:-2}" --target tidings intro

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

memcheck=(valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect
          --errors-for-leak-kinds=definite,indirect --track-fds=no)

# tidings: drive C is the scratch directory; the example names C:\TRIBBS\TXT.
mkdir -p "$scratch/c/TRIBBS/TXT" "$scratch/c/TRIBBS/NEWS"
cp "$root/examples/harbor.cfg" "$scratch/c/TRIBBS/NEWS/TIDINGS.CFG"
printf 'old news\r\n' >"$scratch/c/TRIBBS/TXT/NEWS.TXT"
echo "valgrind: tidings, batch"
(cd "$scratch/c/TRIBBS/NEWS" &&
  printf 'Harbour opens\nNew files\nBody one\nBody two\n\n\n\n\nLast line\n' |
  TIDINGS_DRIVE_C="$scratch/c" "${memcheck[@]}" "$build/tidings" >"$scratch/tidings.out")
grep -q 'Harbour opens' "$scratch/c/TRIBBS/TXT/NEWS.TXT" ||
  { echo "valgrind: tidings wrote no news file" >&2; exit 1; }
grep -q 'old news' "$scratch/c/TRIBBS/TXT/NEWS.BAK" ||
  { echo "valgrind: tidings kept no backup" >&2; exit 1; }

echo "valgrind: intro --frames 30 --png"
"${memcheck[@]}" "$build/intro" --frames 30 --png "$scratch/frames"
count=$(find "$scratch/frames" -name 'frame-*.png' | wc -l)
if ((count != 31)); then
  echo "valgrind: intro wrote $count frames, not 31" >&2
  exit 1
fi
echo "valgrind: intro --frames 140 --gif"
"${memcheck[@]}" "$build/intro" --frames 140 --gif "$scratch/intro.gif"
[[ -s $scratch/intro.gif ]] || { echo "valgrind: intro wrote no GIF" >&2; exit 1; }
echo "valgrind: no errors"
