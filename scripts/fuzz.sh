#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short time (default 10 s) on seeds taken from
# the test fixtures. Skipped, with a note, when clang is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, fuzzers skipped"
  exit 0
fi
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFONDACO_FUZZ=ON -DFONDACO_TESTS=OFF -DFONDACO_BENCH=OFF >/dev/null
fi
cmake --build build-fuzz -j "$(nproc)" --target dbf_fuzz memo_fuzz csv_fuzz expr_fuzz cdx_fuzz ini_fuzz zip_fuzz

seeds=build-fuzz/seeds
mkdir -p "$seeds/dbf" "$seeds/memo" "$seeds/csv" "$seeds/expr" "$seeds/cdx" "$seeds/ini" "$seeds/zip"
find tests/fixtures fuzz/corpus -iname '*.dbf' -size -64k -exec cp {} "$seeds/dbf/" \; 2>/dev/null || true
find tests/fixtures fuzz/corpus -iname '*.fpt' -size -64k -exec sh -c 'for f; do (printf "\000\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026\027"; cat "$f") > "$0/$(basename "$f")"; done' "$seeds/memo" {} + 2>/dev/null || true
printf 'a,b,c\n1,"x\ny",3\n' > "$seeds/csv/seed.csv"
# a small backup: two entries and a description, stored and deflated
rm -rf build-fuzz/zipseed && mkdir -p build-fuzz/zipseed/DATI/0001
printf 'tabella' > build-fuzz/zipseed/DATI/0001/artic.dbf
printf '[Backup]\r\nTipo=Gestione\r\nGestione=0001\r\n' > build-fuzz/zipseed/Fondaco-backup.ini
(cd build-fuzz/zipseed && zip -q -r ../../"$seeds/zip/seed.zip" . && zip -q -0 -r ../../"$seeds/zip/stored.zip" .) || true
printf '; nota\r\n[Path]\r\nDati=DATI\\\r\n[Settings]\r\nAggiorna=NO\r\n' > "$seeds/ini/setup.ini"
find tests/fixtures fuzz/corpus -iname '*.cdx' -size -16k -exec cp {} "$seeds/cdx/" \; 2>/dev/null || true
# every case line of the expression tests is a seed; a NUL and a picture follow some of them
i=0
grep -h -v '^#' tests/expr/cases/*.txt | sed -n 's/ => .*//p' | while IFS= read -r line; do
  i=$((i + 1))
  printf '%s' "$line" > "$seeds/expr/case$i"
  if [ $((i % 4)) -eq 0 ]; then printf '%s\000@E ###,###.##' "$line" > "$seeds/expr/pic$i"; fi
done

status=0
for target in dbf_fuzz memo_fuzz csv_fuzz expr_fuzz cdx_fuzz ini_fuzz zip_fuzz; do
  kind="${target%_fuzz}"
  mkdir -p "build-fuzz/corpus/$kind"
  log="build-fuzz/$target.log"
  # Expressions are bounded in work and memory by the language itself: an input that nears these limits is a
  # fault of those bounds, not of the machine.
  limits="-timeout=10 -rss_limit_mb=2048"
  [ "$target" = expr_fuzz ] && limits="-timeout=10 -rss_limit_mb=1024"
  if ./build-fuzz/fuzz/$target -max_total_time="$seconds" $limits -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="build-fuzz/$target-" \
       "build-fuzz/corpus/$kind" "$seeds/$kind" >"$log" 2>&1; then
    echo "fuzz: $target ran ${seconds}s: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs, no failure"
  else
    echo "fuzz: $target FAILED, see $log"
    tail -40 "$log"
    status=1
  fi
done
exit $status
