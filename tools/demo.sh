#!/bin/sh
# Runs the news generator once on the bundled example configuration, in
# batch mode, with DOS drive C mapped to a fresh scratch folder under the
# build directory, then shows the news file it wrote.  Nothing outside the
# build directory is touched.
#
#   tools/demo.sh [build directory, default: build]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
tidings=$build/tidings
if [ ! -x "$tidings" ]; then
  echo "demo: $tidings is missing; build first: cmake -S . -B build && cmake --build build -j" >&2
  exit 1
fi

# examples/harbor.cfg writes C:\TRIBBS\TXT\NEWS.TXT.
drive_c=$build/scratch-drive-c
rm -rf "$drive_c"
mkdir -p "$drive_c/TRIBBS/TXT"

# Nine lines: two headline lines, seven body lines.
cd "$root"
status=0
printf '%s\n' \
  'New on HARBOR BBS: the TIDINGS news generator' \
  'Neu auf HARBOR BBS: der News-Generator TIDINGS' \
  'The sysop writes the news of the board on one screen,' \
  'and TIDINGS frames it with @X colour codes for TriBBS.' \
  '' \
  'The previous news file is kept as NEWS.BAK.' \
  '' \
  'Questions? Leave a message to the sysop.' \
  'See you on the board!' |
  TIDINGS_DRIVE_C="$drive_c" "$tidings" examples/harbor.cfg || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: tidings ended with exit code $status" >&2
  exit "$status"
fi

news=$drive_c/TRIBBS/TXT/NEWS.TXT
echo
echo "---- $news (code page 437 shown as UTF-8, CR LF line ends) ----"
if command -v iconv >/dev/null 2>&1; then
  iconv -f CP437 -t UTF-8 "$news" | tr -d '\r'
else
  tr -d '\r' < "$news"
fi
echo
