#!/usr/bin/env bash
# Conversion speed and memory. First a generation-2 CAN recording of COUNT
# messages (default 10 million) converted by VarnelConverter as a whole
# process (level 6, the writer's default), against the BLF library alone
# writing the same frames (bench/binlog's binlog_file, a whole process too)
# and python-can's BLFWriter (its writing loop over prepared messages; 1
# million, as 10 million prepared messages do not fit in memory); the same
# conversion of a recording a tenth of the size. Then a mixed recording
# (CAN, LIN, FlexRay and Ethernet in turn, COUNT messages) converted as a
# whole process, and the heap allocations per message of LIN, FlexRay,
# Ethernet and mixed conversions in the process (bench_convert_allocs, 1
# million messages each; its steady figure is the read thread's between 10
# and 90 percent of the messages).
# Peak memory is the maximum resident set size that /usr/bin/time -v
# reports (taken here with -f %M).
#   bench/convert/run_benchmark.sh [build-dir] [count] [all|can|mixed]
# Work files go to $TMPDIR (default /tmp)/qlv_convert_bench (the 10 M
# recordings take 360 MB (CAN) and 550 MB (mixed) and are kept for the next
# run).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
count=${2:-10000000}
what=${3:-all}
here=$(cd "$(dirname "$0")" && pwd)
work=${TMPDIR:-/tmp}/qlv_convert_bench
mkdir -p "$work"

recording() {  # recording COUNT [KIND]: its info file, written when missing
  local kind=${2:-can}
  local rec="$work/rec_$1"
  [[ $kind == can ]] || rec="$work/rec_${kind}_$1"
  if [[ ! -f "$rec/complete" ]]; then
    rm -rf "$rec"
    "$build/bin/bench_convert_recording" "$1" "$rec" 1000000 "$kind" >&2
    touch "$rec/complete"
  fi
  echo "$rec/rec.dli"
}
measure() { /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1; }
convert() {  # convert INFO-FILE: wall user sys peak-KiB of the conversion
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\n"qlvInFile"="%s"\n"qlvOutFile"="%s"\n' \
    "$1" "$work/converted" >"$work/registry.reg"
  QLV_REGISTRY="$work/registry.reg" APPDATA="$work/appdata" measure "$build/bin/VarnelConverter"
}
report() {  # report NAME COUNT "wall user sys peak"
  read -r wall user sys peak <<<"$3"
  awk -v n="$1" -v c="$2" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" \
    'BEGIN { printf "  %-28s %6.2f s wall %6.2f s user %5.2f s sys %7.1f MB peak  %6.2f M messages/s\n", n, w, u, s, p / 1024, c / w / 1e6 }'
}

echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   folder: $work"
if [[ $what == all || $what == can ]]; then
  big=$(recording "$count")
  small=$(recording $((count / 10)))
  for run in 1 2 3; do
    echo "run $run"
    c=$(convert "$big")
    b=$(measure "$build/bin/binlog_file" write "$work/alone.blf" "$count" 6)
    report "VarnelConverter $count" "$count" "$c"
    report "binlog_file alone $count" "$count" "$b"
    read -r cw _ <<<"$c"
    read -r bw _ <<<"$b"
    awk -v c="$cw" -v b="$bw" 'BEGIN { printf "  conversion / library alone: %.2f of its speed\n", b / c }'
    if ((run == 1)); then
      ls -l "$work/converted.blf" "$work/alone.blf" | awk '{ printf "  %s %.1f MB\n", $9, $5 / 1e6 }'
    fi
  done
  report "VarnelConverter $((count / 10))" $((count / 10)) "$(convert "$small")"
  /usr/bin/python3 "$here/../binlog/python_can_blf_writer.py" 1000000 6 | sed 's/^/  /'
  rm -f "$work/converted.blf" "$work/alone.blf"
fi
if [[ $what == all || $what == mixed ]]; then
  mixed=$(recording "$count" mixed)
  echo "mixed: CAN, LIN, FlexRay, Ethernet in turn"
  for run in 1 2 3; do
    report "VarnelConverter mixed $count" "$count" "$(convert "$mixed")"
    if ((run == 1)); then
      ls -l "$work/converted.blf" | awk '{ printf "  %s %.1f MB\n", $9, $5 / 1e6 }'
    fi
  done
  rm -f "$work/converted.blf"
  echo "heap allocations per message, in the process:"
  "$build/bin/bench_convert_allocs" --messages 1000000 --folder "$work/allocs" | sed 's/^/  /'
fi
