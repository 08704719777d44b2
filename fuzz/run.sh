#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer with ASan + UBSan) and runs them.
#
#   fuzz/run.sh [options] [TARGET...]     every target in fuzz/targets/, or those named
#
# For each target, first every seed of fuzz/corpus/<target>/ and every input
# of fuzz/regressions/<target>/ is replayed once, then the target is fuzzed
# from a copy of both (the repository's folders are not changed) with a
# fixed seed. Any crash, leak, sanitizer report, time-out or failed check is
# a finding: its input is kept in <build>/findings/<target>/ and the script
# fails.
#
# Options:
#   --total SECONDS    fuzzing time shared by the targets (default 300)
#   --each SECONDS     fuzzing time of each target (instead of --total)
#   --runs N           stop each target after N executions (within its time)
#   --workers N        parallel fuzzing processes per target (default 1): each
#                      with its own seed on the one corpus, pinned to a
#                      processor of its own while there are enough, the
#                      executions (--runs) shared among them
#   --corpus DIR       grow the corpora in DIR/<target>/ and keep them
#                      (default: a temporary copy, removed afterwards)
#   --replay-only      build and replay, no fuzzing
#   --build DIR        build folder (default build-fuzz)
#
# A long local run: ten million executions of each target, at most three
# hours each, on two processors:
#   fuzz/run.sh --runs 10000000 --each 10800 --workers 2 --corpus /tmp/qlv-corpus
# Separate processes rather than libFuzzer's fork mode, whose jobs each load
# the whole corpus again; pinned, because a process whose threads share one
# processor unmaps memory without interrupting the others.
# Each target's last status line (executions, cov: coverage points, ft:
# features, corpus) is printed at the end and kept in <build>/fuzz-summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

total=300
each=""
runs=""
workers=1
corpus_root=""
replay_only=0
build_dir=build-fuzz
targets=()
while (($#)); do
  case "$1" in
    --total) total="$2"; shift 2 ;;
    --each) each="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --corpus) corpus_root="$2"; shift 2 ;;
    --replay-only) replay_only=1; shift ;;
    --build) build_dir="$2"; shift 2 ;;
    -h|--help) sed -n '2,35p' "$0"; exit 0 ;;
    -*) echo "fuzz/run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ((${#targets[@]} == 0)); then
  for f in fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz/run.sh: $tool is missing (./test.sh installs it)" >&2; exit 1; }
done

# -O1 with line tables, as the sanitizer build of the tests.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DQLV_WERROR=ON -DQLV_FUZZ=ON -DQLV_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
cmake --build "$build_dir" --target fuzz_all -j "${QLV_JOBS:-$(nproc)}"

bin="$(cd "$build_dir" && pwd)/bin"
findings="$(cd "$build_dir" && pwd)/findings"
summary="$(cd "$build_dir" && pwd)/fuzz-summary.txt"
work=$(mktemp -d "${TMPDIR:-/tmp}/qlv-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The targets' scratch folders (trace log, temporary folders) go below it.
export TMPDIR="$work"
# Leaks are findings. What keeps the rate up without losing a check: a
# smaller quarantine, no malloc fill, freed memory kept by the allocator
# rather than handed back to the system and faulted in again, and shorter
# allocation stacks recorded with every block (a finding's report still
# names the allocating function and its callers; replay it for more).
export ASAN_OPTIONS="detect_leaks=1:quarantine_size_mb=16:max_malloc_fill_size=0:allocator_release_to_os_interval_ms=-1:malloc_context_size=8:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

if [[ -n "$each" ]]; then
  seconds=$each
else
  seconds=$((total / ${#targets[@]}))
  ((seconds > 0)) || seconds=1
fi

# The processors this script may use, one per line ("0-3,6" expanded).
cpu_list() {
  local ranges r
  ranges=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  IFS=, read -ra r <<<"$ranges"
  for range in "${r[@]}"; do
    if [[ "$range" == *-* ]]; then seq "${range%-*}" "${range#*-}"; else echo "$range"; fi
  done
}
cpus=()
if ((workers > 1)) && command -v taskset >/dev/null; then
  mapfile -t cpus < <(cpu_list)
  ((${#cpus[@]} >= workers)) || cpus=()
fi

failed=()
: >"$summary"
for t in "${targets[@]}"; do
  exe="$bin/fuzz_$t"
  [[ -x "$exe" ]] || { echo "fuzz/run.sh: no target $t" >&2; exit 2; }
  echo "== $t"
  # Replay: the seeds and every input that once failed.
  replay=()
  for d in "fuzz/corpus/$t" "fuzz/regressions/$t"; do
    [[ -d "$d" ]] && while IFS= read -r -d '' f; do replay+=("$f"); done < <(find "$d" -type f -print0 | sort -z)
  done
  if ((${#replay[@]})); then
    if ! "$exe" -runs=1 "${replay[@]}" >"$work/$t-replay.log" 2>&1; then
      tail -n 60 "$work/$t-replay.log"
      echo "fuzz/run.sh: $t fails on a seed or regression input" >&2
      failed+=("$t")
      continue
    fi
    echo "replayed ${#replay[@]} inputs"
  fi
  ((replay_only)) && continue

  if [[ -n "$corpus_root" ]]; then
    corpus="$corpus_root/$t"
  else
    corpus="$work/corpus/$t"
  fi
  mkdir -p "$corpus" "$findings/$t"
  # Seeds: the corpus and every input that once failed.
  for d in "fuzz/corpus/$t" "fuzz/regressions/$t"; do
    [[ -d "$d" ]] && cp -n "$d"/* "$corpus"/ 2>/dev/null || true
  done
  args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1
        -artifact_prefix="$findings/$t/")
  [[ -n "$runs" ]] && args+=(-runs="$(((runs + workers - 1) / workers))")
  # Workers take up each other's new inputs every half minute; libFuzzer's
  # default, every second, lists and reads the status of every file of a
  # large corpus each time (with eight workers on ten thousand inputs a
  # sixth of the executions). One process has nobody to take them from.
  if ((workers > 1)); then args+=(-reload=30); else args+=(-reload=0); fi
  # Worker w: seed w + 1, a scratch folder and log of its own.
  pids=()
  for ((w = 0; w < workers; w++)); do
    mkdir -p "$work/$t-w$w"
    pin=()
    ((${#cpus[@]})) && pin=(taskset -c "${cpus[w]}")
    (cd "$work/$t-w$w" && TMPDIR="$work/$t-w$w" "${pin[@]}" "$exe" -seed=$((w + 1)) "${args[@]}" "$corpus") \
      >"$work/$t-w$w.log" 2>&1 &
    pids+=($!)
  done
  rc=0
  for ((w = 0; w < workers; w++)); do
    wait "${pids[w]}" || rc=$((rc == 0 ? w + 1 : rc))
  done
  executed=0
  for ((w = 0; w < workers; w++)); do
    log="$work/$t-w$w.log"
    # The last status line: executions, coverage, features, corpus.
    status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    ((workers > 1)) && status="worker $((w + 1)): $status"
    echo "$t: $status" | tee -a "$summary"
    grep -E '^stat::' "$log" | tee -a "$summary" || true
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    executed=$((executed + ${n:-0}))
  done
  ((workers > 1)) && echo "$t: $executed executions in all" | tee -a "$summary"
  if ((rc != 0)); then
    tail -n 80 "$work/$t-w$((rc - 1)).log"
    echo "fuzz/run.sh: finding in $t (input kept in $findings/$t/)" >&2
    failed+=("$t")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz/run.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz/run.sh: no findings"
