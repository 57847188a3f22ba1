#!/usr/bin/env bash
# What one very long batch input line costs tidings: the peak memory
# (maximum resident set, from GNU time) and the time of a run whose first
# line is MEGABYTES of UTF-8 text ("ü", two bytes each) and of code page
# 437 bytes.  A line longer than its field is cut as a short one is; none
# is held whole, so the peak stays that of a short run.
#
#   bench/batch_line.sh [-n ROUNDS] [-m MEGABYTES] [TIDINGS]
#     -n   rounds per kind of line (default 5: min, median and max)
#     -m   the line's size in MB (default 200)
#     TIDINGS  the program (default build/tidings)
set -euo pipefail

rounds=5
megabytes=200
while getopts "n:m:" option; do
  case $option in
    n) rounds=$OPTARG ;;
    m) megabytes=$OPTARG ;;
    *) sed -n '2,12p' "$0" >&2; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
tidings=$(realpath "${1:-build/tidings}")
[[ -x $tidings ]] || { echo "batch_line.sh: no tidings program at $tidings (build it first)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "batch_line.sh: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$scratch/c/TRIBBS/TXT"
cp "$root/examples/harbor.cfg" "$scratch/harbor.cfg"
bytes=$((megabytes * 1000 * 1000))
# The line, then the eight other lines, empty.
{ head -c $((bytes / 2)) /dev/zero | tr '\0' '\374' | iconv -f latin1 -t utf-8; printf '\n\n\n\n\n\n\n\n\n'; } \
  >"$scratch/utf8.txt"
{ head -c "$bytes" /dev/zero | tr '\0' '\201'; printf '\n\n\n\n\n\n\n\n\n'; } >"$scratch/cp437.txt"

figures() {
  local name=$1 input=$2 memory=() seconds=() line
  for ((round = 0; round < rounds; ++round)); do
    line=$(cd "$scratch" && TIDINGS_DRIVE_C="$scratch/c" /usr/bin/time -f '%M %e' "$tidings" harbor.cfg \
      <"$input" 2>&1 >/dev/null | tail -1)
    memory+=("${line% *}")
    seconds+=("${line#* }")
  done
  mapfile -t memory < <(printf '%s\n' "${memory[@]}" | sort -n)
  mapfile -t seconds < <(printf '%s\n' "${seconds[@]}" | sort -n)
  printf '%-22s peak KiB min %7d median %7d max %7d   seconds min %6s median %6s max %6s\n' "$name" \
    "${memory[0]}" "${memory[$((rounds / 2))]}" "${memory[$((rounds - 1))]}" \
    "${seconds[0]}" "${seconds[$((rounds / 2))]}" "${seconds[$((rounds - 1))]}"
}

echo "one input line of $megabytes MB, $rounds rounds each:"
figures "UTF-8 line" "$scratch/utf8.txt"
figures "code page 437 line" "$scratch/cp437.txt"
