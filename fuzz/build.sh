#!/usr/bin/env bash
# Builds the game list fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, outside the normal build, and optionally runs it.
#
#   fuzz/build.sh                 build into build-fuzz/
#   fuzz/build.sh run [ARGS...]   build, then fuzz with the seeds and the dictionary
#                                 (for example: fuzz/build.sh run -max_total_time=600 -jobs=4)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=$root/build-fuzz
mkdir -p "$out/corpus"
command -v clang++ >/dev/null ||
  { echo "fuzz/build.sh needs clang++ with libFuzzer: apt-get install clang libclang-rt-14-dev" >&2; exit 1; }

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/game_list_fuzz.cc" \
  "$root/json/value.cc" "$root/json/reader.cc" "$root/json/document.cc" "$root/json/writer.cc" \
  "$root/json/number_format.cc" "$root/catalog/game_list_scan.cc" "$root/platform/fresh_memory_linux.cc" \
  -o "$out/game_list_fuzz"
echo "built $out/game_list_fuzz"

if [ "${1:-}" = run ]; then
  shift
  cd "$out"
  exec ./game_list_fuzz -dict="$here/json.dict" "$@" corpus "$here/seeds"
fi
