#!/usr/bin/env bash
# Runs the BLF library benchmark and python-can's BLFWriter back to back,
# writing to the same folder ($TMPDIR, default /tmp), and prints the peak
# memory of a long level-6 run:
#   bench/binlog/run_comparison.sh [build-dir]
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   folder: ${TMPDIR:-/tmp}"
"$build/bin/binlog_bench" --benchmark_filter='/2000000/'
/usr/bin/python3 "$here/python_can_blf_writer.py" 1000000 6
/usr/bin/time -v "$build/bin/binlog_bench" --benchmark_filter='Level6/20000000/' 2>&1 |
  grep -E 'Level6|Maximum resident'
