#!/bin/sh
# The sizes of the intro's ANSI outputs, code page 437 and UTF-8: the
# still, ten seconds of animation (with and without iCE colours), the
# message ad and its plain form, each written RUNS times (the sizes must
# not vary: the frames are the intro's own).
#
#   bench/ansi_sizes.sh [INTRO] [RUNS]
set -eu
intro=${1:-build/intro}
runs=${2:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

size() {
  name=$1
  shift
  sizes=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$intro" "$@" "$dir/$name"
    sizes="$sizes $(wc -c <"$dir/$name")"
    i=$((i + 1))
  done
  printf '%-28s %s\n' "$name" "$(echo $sizes | tr ' ' '\n' | sort -n | sed -n '1p;$p' | tr '\n' ' ')"
}

echo "output                       bytes (min max of $runs runs)"
size still.ans --ans
size still.utf8ans --utf8 --ans
size anim.ans --frames 700 --ans
size anim.utf8ans --frames 700 --utf8 --ans
size anim-ice.ans --frames 700 --ice --ans
size anim-ice.utf8ans --frames 700 --ice --utf8 --ans
size ad.ans --ad
size ad.utf8ans --utf8 --ad
size ad.txt --plain --ad
