#!/usr/bin/env bash
# Whole-process figures of the BLF library (binlog_file: one fresh process
# per file, as a program uses the library) against python-can's BLFWriter,
# writing to the same folder ($TMPDIR, default /tmp), the two alternating:
#   bench/binlog/run_comparison.sh [build-dir]
# python-can's figure is its writing loop alone (the frames are built
# before the clock starts); ours is the whole process.
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
tmp=${TMPDIR:-/tmp}
file="$build/bin/binlog_file"
out="$tmp/binlog_comparison.blf"
echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   folder: $tmp"
measure() { /usr/bin/time -f "%e s wall, %U s user, %S s sys, %M KiB peak" "$@" 2>&1 >/dev/null | tail -1; }
for cpus in all 0,1; do
  pin=()
  [[ $cpus != all ]] && pin=(taskset -c "$cpus")
  for run in 1 2 3; do
    echo "cores $cpus, run $run"
    echo "  binlog level 6: 2000000 objects: $(measure "${pin[@]}" "$file" write "$out" 2000000 6)"
    "${pin[@]}" /usr/bin/python3 "$here/python_can_blf_writer.py" 2000000 6 | sed 's/^/  /'
  done
done
echo "binlog level 6, 10000 objects: $(measure "$file" write "$out" 10000 6)"
echo "binlog level 6, 20000000 objects: $(measure "$file" write "$out" 20000000 6)"
"$file" write "$out" 2000000 6
for cpus in all 0,1 0; do
  pin=()
  [[ $cpus != all ]] && pin=(taskset -c "$cpus")
  echo "binlog read level 6, 2000000 objects, cores $cpus: $(measure "${pin[@]}" "$file" read "$out")"
done
rm -f "$out"
