#!/usr/bin/env bash
# The GIF against gifsicle: for 700 and 2100 frames of the intro, the bytes
# and the whole-process time of `intro --frames N --gif FILE` beside
# `gifsicle -O3` making its GIF of the same frames.  gifsicle reads them
# from the intro's own GIF (what it makes of them does not depend on how
# that GIF is optimised; unoptimised full frames only take it longer to
# read) and only its run is timed.  The two take turns, one warm-up run
# each first; the times (user + system CPU, and wall) are given as min /
# median / max, and the ratio intro / gifsicle pair by pair.  A wide
# min-max says the machine was busy.
#
#   bench/gif_speed.sh [INTRO [RUNS]]     (default: build/intro, 7 runs)
#
# Needs gifsicle (the `tools` group of tools/install-dependencies).
set -euo pipefail

intro=$(realpath "${1:-build/intro}")
runs=${2:-7}
[[ -x $intro ]] || { echo "gif_speed.sh: no intro program at $intro (build it first)" >&2; exit 1; }
command -v gifsicle >/dev/null || { echo "gif_speed.sh: gifsicle is missing (tools group)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the command given and appends "cpu wall" in seconds to the file $1.
timed() {
  local file=$1 TIMEFORMAT='%U %S %R'
  shift
  { time "$@" >/dev/null 2>&1; } 2>>"$file.raw"
  tail -n 1 "$file.raw" | awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' >>"$file"
}

# min / median / max of column $2 of file $1.
spread() {
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 }
    END { printf "%.3f / %.3f / %.3f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
}

for frames in 700 2100; do
  ours=$scratch/intro-$frames.gif peer=$scratch/gifsicle-$frames.gif
  "$intro" --frames "$frames" --gif "$ours"
  gifsicle -O3 "$ours" -o "$peer"
  : >"$scratch/a" && : >"$scratch/b"
  "$intro" --frames "$frames" --gif "$scratch/warm.gif" && gifsicle -O3 "$ours" -o "$scratch/warm.gif"
  for _ in $(seq "$runs"); do
    timed "$scratch/a" "$intro" --frames "$frames" --gif "$scratch/timed.gif"
    timed "$scratch/b" gifsicle -O3 "$ours" -o "$scratch/timed.gif"
  done
  paste -d' ' "$scratch/a" "$scratch/b" | awk '{ printf "%.4f %.4f\n", $1 / $3, $2 / $4 }' >"$scratch/ratio"
  bytes_ours=$(stat -c %s "$ours") bytes_peer=$(stat -c %s "$peer")
  echo "== $frames frames, $runs runs each (min / median / max)"
  printf '%-30s %-26s %-26s %s\n' "" "intro" "gifsicle -O3" "intro / gifsicle"
  printf '%-30s %-26s %-26s %s\n' "bytes" "$bytes_ours" "$bytes_peer" \
    "$(awk -v a="$bytes_ours" -v b="$bytes_peer" 'BEGIN { printf "%.4f", a / b }')"
  printf '%-30s %-26s %-26s %s\n' "CPU s (user + system)" "$(spread "$scratch/a" 1)" "$(spread "$scratch/b" 1)" \
    "$(spread "$scratch/ratio" 1)"
  printf '%-30s %-26s %-26s %s\n' "wall s" "$(spread "$scratch/a" 2)" "$(spread "$scratch/b" 2)" \
    "$(spread "$scratch/ratio" 2)"
done
