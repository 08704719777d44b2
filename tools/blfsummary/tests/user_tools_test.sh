#!/usr/bin/env bash
# The tools as a user meets them, run as processes:
#   user_tools_test.sh SOURCE_DIR BIN_DIR [SANITIZED]
# - convert.sh --help / -h: usage on standard output, exit 0; a wrong
#   argument count: usage on standard error, exit 2; neither installs nor
#   builds anything (stand-ins for cmake, dpkg-query, apt-get and sudo come
#   first in PATH and note any call);
# - qlv_recgen --help / -h: usage on standard output, exit 0; no arguments:
#   exit 2;
# - a --bulk recording with the default payload converts into classic CAN
#   data frames, the first data byte counting the messages;
# - --bulk --bad-every K --index KIND: every K-th sync word broken, the index
#   replaced or left out; the messages with a whole head convert;
# - qlv_blfsummary of a 2-million-object file: the same figures as the file
#   holds, in less than 64 MiB (peak resident memory by /usr/bin/time; not
#   in sanitizer builds, whose allocator keeps freed memory).
set -uo pipefail
src=$1
bin=$2
sanitized=${3:-OFF}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# --- convert.sh: usage before anything is installed or built ---
mkdir "$work/fake"
for tool in cmake dpkg-query apt-get sudo ninja; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$work" >"$work/fake/$tool"
  chmod +x "$work/fake/$tool"
done
run_convert() {  # args...; sets rc, out, err
  rc=0
  PATH="$work/fake:$PATH" QLV_BUILD_DIR="$work/no-build" timeout 20 "$src/convert.sh" "$@" \
    >"$work/out" 2>"$work/err" || rc=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
for help in --help -h; do
  run_convert "$help"
  ((rc == 0)) || fail "convert.sh $help: exit $rc"
  [[ $out == "Converts a recording into a BLF file"*"./convert.sh IN OUT"* ]] || fail "convert.sh $help: no usage: $out"
  [[ -z $err ]] || fail "convert.sh $help: standard error: $err"
done
run_convert a b c
((rc == 2)) || fail "convert.sh a b c: exit $rc"
[[ -z $out ]] || fail "convert.sh a b c: standard output: $out"
[[ $err == *"./convert.sh IN OUT"* ]] || fail "convert.sh a b c: no usage on standard error: $err"
[[ ! -e "$work/called" ]] || fail "convert.sh installed or built: $(cat "$work/called")"
[[ ! -e "$work/no-build" ]] || fail "convert.sh created its build folder"

# --- qlv_recgen: usage ---
for help in --help -h; do
  rc=0
  "$bin/qlv_recgen" "$help" >"$work/out" 2>"$work/err" || rc=$?
  ((rc == 0)) || fail "qlv_recgen $help: exit $rc"
  grep -q -- "--bulk N FOLDER" "$work/out" || fail "qlv_recgen $help: no usage on standard output"
  grep -q "data length code" "$work/out" || fail "qlv_recgen $help: the payload bytes are not explained"
  [[ ! -s "$work/err" ]] || fail "qlv_recgen $help: standard error: $(cat "$work/err")"
done
rc=0
"$bin/qlv_recgen" >/dev/null 2>&1 || rc=$?
((rc == 2)) || fail "qlv_recgen without arguments: exit $rc"

# Runs VarnelConverter on $1 (info file) into $2 (output name).
convert() {
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\n"qlvInFile"="%s"\n"qlvOutFile"="%s"\n' \
    "$1" "$2" >"$work/registry.reg"
  QLV_REGISTRY="$work/registry.reg" APPDATA="$work/appdata" TMPDIR="$work" TZ=UTC \
    "$bin/VarnelConverter" </dev/null >"$work/console.txt" 2>&1
}

# --- qlv_recgen --bulk: ordinary CAN data frames ---
"$bin/qlv_recgen" --bulk 20 "$work/bulk" >/dev/null || fail "qlv_recgen --bulk failed"
convert "$work/bulk/rec.dli" "$work/bulk/out" || fail "converting the bulk recording: $(cat "$work/console.txt")"
"$bin/qlv_blfsummary" --objects "$work/bulk/out.blf" >"$work/objects.txt" || fail "qlv_blfsummary failed"
n=$(grep -c "^CAN_MESSAGE .* flags=0x00 dlc=8 id=0x123 data=..11223344556677$" "$work/objects.txt")
((n == 20)) || fail "bulk recording: $n of 20 classic CAN data frames: $(cat "$work/objects.txt")"
grep -q "^CAN_MESSAGE t=100000 ch=1 flags=0x00 dlc=8 id=0x123 data=0111223344556677$" "$work/objects.txt" ||
  fail "bulk recording: the second frame is not the second message"
grep -q "^  CAN_ERROR" "$work/objects.txt" && fail "bulk recording: error frames"

# --- qlv_recgen --bulk --bad-every --index: damaged places for the reader ---
for index in ones zeros none; do
  "$bin/qlv_recgen" --bulk 30 "$work/bad-$index" --bad-every 10 --index "$index" >/dev/null ||
    fail "qlv_recgen --bulk --bad-every 10 --index $index failed"
  case $index in
    ones) [[ $(od -An -tx1 "$work/bad-$index/rec.dlm" | tr -d ' \n') == ffffffffffffffff ]] || fail "--index ones: not 0xFF" ;;
    zeros) [[ $(od -An -tx1 "$work/bad-$index/rec.dlm" | tr -d ' \n') == 0000000000000000 ]] || fail "--index zeros: not zeros" ;;
    none) [[ ! -e "$work/bad-$index/rec.dlm" ]] || fail "--index none: an index written" ;;
  esac
  convert "$work/bad-$index/rec.dli" "$work/bad-$index/out" || true
  "$bin/qlv_blfsummary" --objects "$work/bad-$index/out.blf" >"$work/objects.txt" || fail "qlv_blfsummary failed"
  n=$(grep -c "^CAN_MESSAGE .* id=0x123 " "$work/objects.txt")
  ((n == 27)) || fail "--bad-every 10 --index $index: $n of the 27 messages with a whole head converted"
  grep -q " id=0x123 data=09" "$work/objects.txt" && fail "--bad-every 10 --index $index: message 9 converted"
done

# --- qlv_blfsummary: memory does not grow with the file ---
if [[ $sanitized != ON ]]; then
  "$bin/qlv_recgen" --bulk 2000000 "$work/big" >/dev/null || fail "qlv_recgen --bulk 2000000 failed"
  convert "$work/big/rec.dli" "$work/big/out" || fail "converting the large recording: $(cat "$work/console.txt")"
  rm -f "$work/big/"*.dlf
  /usr/bin/time -f "%M" -o "$work/peak" "$bin/qlv_blfsummary" "$work/big/out.blf" >"$work/summary.txt" ||
    fail "qlv_blfsummary of the large file failed"
  grep -q "^$work/big/out.blf: 2000008 objects, " "$work/summary.txt" || fail "large file: $(cat "$work/summary.txt")"
  grep -q "^  CAN_MESSAGE *2000000$" "$work/summary.txt" || fail "large file: $(cat "$work/summary.txt")"
  peak=$(tail -1 "$work/peak")
  echo "qlv_blfsummary of 2000008 objects: peak resident memory $peak KB"
  ((peak < 65536)) || fail "qlv_blfsummary of 2000008 objects: peak $peak KB, 64 MiB at most"
fi

((failures == 0)) || exit 1
echo "all passed"
