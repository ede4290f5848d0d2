#!/usr/bin/env bash
# Part of `make test-service`: the test binary built with ASan+UBSan and run, then a short
# libFuzzer run over request parsing and document validation when clang is installed.
# Usage: service/tools/extra-checks.sh <build-dir>   (FUZZ_SECONDS, JOBS may be set)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
jobs=${JOBS:-2}
fuzz_seconds=${FUZZ_SECONDS:-20}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# The whole tree under ASan took 16 CPU-minutes here (the relay and account sources are heavy),
# which would double the service suite; the core (http, storage, cloud, sessions, files,
# config) and its tests take a fraction of that. SANITIZE_EXCLUDE="" sanitizes everything.
exclude=${SANITIZE_EXCLUDE-chat;accounts;functions;mail;wechat}
echo "--- service: sanitizer build (ASan + UBSan), leaving out: ${exclude:-nothing}"
cmake -S service -B "$build/service-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DTAMSA_SANITIZE=ON -DTAMSA_BENCH=OFF \
  -DTAMSA_EXCLUDE_DIRS="$exclude" "${launcher[@]}" >/dev/null
cmake --build "$build/service-asan" -j"$jobs" --target tamsa-service-tests tamsa-service
# Leak checks need ptrace, which containers often forbid; memory errors and UB are what we want.
(cd "$build/service-asan" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs")

clang=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$clang" ]; then
  echo "--- service: clang not installed, fuzzing skipped"
  exit 0
fi
echo "--- service: fuzzing request parsing and document rules for ${fuzz_seconds}s"
cmake -S service -B "$build/service-fuzz" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" \
  -DCMAKE_CXX_COMPILER="$clang" -DTAMSA_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$build/service-fuzz" -j"$jobs" --target request_fuzz
work="$build/service-fuzz/corpus"
mkdir -p "$work"
cp -n service/fuzz/corpus/* "$work"/ 2>/dev/null || true
"$build/service-fuzz/request_fuzz" -max_total_time="$fuzz_seconds" -rss_limit_mb=1024 \
  -artifact_prefix="$build/service-fuzz/" "$work" 2>&1 | tail -3
