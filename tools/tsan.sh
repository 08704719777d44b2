#!/usr/bin/env bash
# ThreadSanitizer run of the threaded tests: the file reader (start, stop,
# step and seek), the data file's read-ahead, the logger-control object and
# the whole pipeline, the receiver's start and stop, the BLF container
# pipeline and read-ahead, and the zip writer's workers. Each test runs three
# times; any race report fails it.
#
#   tools/tsan.sh [--repeat N] [--build DIR]     (default: 3 times, build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=3
build_dir=build-tsan
while (($#)); do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    --build) build_dir="$2"; shift 2 ;;
    *) echo "tools/tsan.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# Warnings are the plain builds' business: at -O1 under the instrumentation
# GCC reports buffers filled through a call as maybe uninitialised.
flags="-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized"
cmake -S . -B "$build_dir" -G Ninja -DQLV_WERROR=OFF -DQLV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" >/dev/null
jobs=${QLV_JOBS:-$(nproc)}
cmake --build "$build_dir" --target files_tests logger_tests recv_tests binlog_tests -j "$jobs"

# Every report fails the test process; the second stack of a lock-order
# report says where the other order was taken.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"
tests='(LoggerFileReaderTest|SeekTest|LoggerCtrlFileTest|PipelineEndToEndTest|PipelineThrowingMessageTest|'
tests+='ReceiverTest|ContainerPipeline|ReadAhead|ReadAheadStop|ManyObjects|ZipWriterTest)\.'
tests+='|DLDatafileTest\.ReadMsgs'
ctest --test-dir "$build_dir" -R "$tests" --repeat "until-fail:$repeat" --output-on-failure -j "$jobs"
