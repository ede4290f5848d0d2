#!/usr/bin/env bash
# Part of `make test-service`: the test binary built with ASan+UBSan and run, the tests of
# what runs on several threads under ThreadSanitizer, then short libFuzzer runs (request
# parsing and documents, chat, accounts) when clang is installed.
# Usage: service/tools/extra-checks.sh <build-dir>   (FUZZ_SECONDS per target, JOBS may be set)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
jobs=${JOBS:-2}
fuzz_seconds=${FUZZ_SECONDS:-20}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# The whole tree under ASan took 16 CPU-minutes here (the relay, the upstream client and the
# account routes are heavy), which would double the service suite. So the core (http, storage,
# cloud, sessions, files, config, util) goes in whole, and of chat and accounts the sources that
# are pure logic, with their unit tests; the fuzz build below drives the account routes.
# SANITIZE_EXCLUDE="" sanitizes everything.
exclude=${SANITIZE_EXCLUDE-chat;accounts;mail;wechat}
keep=${SANITIZE_KEEP-src/chat/chat_request.cpp;src/chat/sse_parser.cpp;src/chat/upstream_mapper.cpp;\
src/chat/relay_message.cpp;src/chat/offline_responder.cpp;src/chat/record_store.cpp;src/chat/suggestions.cpp;\
src/accounts/credentials.cpp;src/accounts/account_store.cpp;src/accounts/attempt_limiter.cpp;\
tests/chat/stream_mapping_test.cpp;tests/chat/chat_data_test.cpp;tests/accounts/account_rules_test.cpp}
[ -n "$exclude" ] || keep=""
kept=$(tr ';' '\n' <<<"$keep" | grep -c . || true)
echo "--- service: sanitizer build (ASan + UBSan), leaving out: ${exclude:-nothing}${keep:+ except $kept files}"
cmake -S service -B "$build/service-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DTAMSA_SANITIZE=ON -DTAMSA_BENCH=OFF \
  -DTAMSA_EXCLUDE_DIRS="$exclude" -DTAMSA_KEEP_FILES="$keep" "${launcher[@]}" >/dev/null
cmake --build "$build/service-asan" -j"$jobs" --target tamsa-service-tests tamsa-service
# The hostile-request, two-instance and concurrency tests drive the chat and account routes,
# which this build leaves out; the normal build runs them. Leak checks need ptrace, which containers often forbid; memory
# errors and UB are what we want.
(cd "$build/service-asan" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs" ${exclude:+-E '^(hostile_requests|two_instances|concurrency)\.'})
echo "--- service: sanitizer build and tests took ${SECONDS}s"

# The event loops, the database thread and the workers under ThreadSanitizer: the whole service
# (the concurrency test drives its chat and account routes as a process), but only the tests of
# what runs on several threads. Reports of the tests and of the service processes they start
# go to files, so a race in a child process fails the run too.
tsan_tests="tests/integration/concurrency_test.cpp;tests/integration/hostile_requests_test.cpp;tests/http/server_test.cpp"
echo "--- service: ThreadSanitizer build"
cmake -S service -B "$build/service-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DTAMSA_TSAN=ON -DTAMSA_BENCH=OFF \
  -DTAMSA_TEST_ONLY="$tsan_tests" "${launcher[@]}" >/dev/null
cmake --build "$build/service-tsan" -j"$jobs" --target tamsa-service-tests tamsa-service
tsan_logs=$(mktemp -d)
# Kernels with more address randomisation than this runtime expects need it turned off.
norandom=()
setarch -R true 2>/dev/null && norandom=(setarch -R)
TSAN_OPTIONS="log_path=$tsan_logs/race suppressions=$PWD/service/tools/tsan.supp second_deadlock_stack=1" \
  "${norandom[@]}" "$build/service-tsan/tamsa-service-tests" \
  --gtest_filter='concurrency.*:hostile_requests.parallel*:server.*' --gtest_brief=1
if compgen -G "$tsan_logs/race*" >/dev/null; then
  cat "$tsan_logs"/race* | head -200
  echo "--- service: ThreadSanitizer found races (above)"
  exit 1
fi
rm -rf "$tsan_logs"
echo "--- service: ThreadSanitizer tests done after ${SECONDS}s"

clang=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$clang" ]; then
  echo "--- service: clang not installed, fuzzing skipped"
  exit 0
fi
# Some clang packages come without the fuzzer runtime (on Debian it is a separate package).
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! "$clang" -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" 2>"$probe/err"; then
  echo "--- service: $clang cannot link libFuzzer programs, fuzzing skipped:"
  head -3 "$probe/err"
  exit 0
fi
echo "--- service: fuzzing requests and documents, chat, accounts for ${fuzz_seconds}s each"
cmake -S service -B "$build/service-fuzz" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" \
  -DCMAKE_CXX_COMPILER="$clang" -DTAMSA_FUZZ=ON "${launcher[@]}" >/dev/null
targets=(request_fuzz chat_fuzz accounts_fuzz)
cmake --build "$build/service-fuzz" -j"$jobs" --target "${targets[@]}"
echo "--- service: fuzz targets built after ${SECONDS}s"
for target in "${targets[@]}"; do
  work="$build/service-fuzz/corpus-${target%_fuzz}"
  mkdir -p "$work"
  cp -n service/fuzz/corpus/"${target%_fuzz}"/* "$work"/ 2>/dev/null || true
  echo "- $target"
  "$build/service-fuzz/$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=1024 \
    -artifact_prefix="$build/service-fuzz/$target-" "$work" 2>&1 | grep -v -e '^"' -e '^######' | tail -3
done
echo "--- service: extra checks took ${SECONDS}s"
