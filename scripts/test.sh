#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the same tests under
# AddressSanitizer+UBSan and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY
jobs=$(nproc)
status=0

run_ctest() {  # dir, extra ctest args...
  local dir=$1; shift
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300 "$@") || status=1
}

echo "== normal build"
scripts/build.sh build
run_ctest build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DTELV_SANITIZE=address -DTELV_BUILD_UI=OFF -DTELV_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan

echo "== ThreadSanitizer"
scripts/build.sh build-tsan -DTELV_SANITIZE=thread -DTELV_BUILD_UI=OFF -DTELV_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan

echo "== fuzz harnesses (libFuzzer, ${TELV_FUZZ_SECONDS:-30} s each, all at once)"
# The saved inputs are replayed by every flavour above; this adds a short run of new inputs.
# Needs clang with libFuzzer (scripts/deps.sh installs it); skipped, not failed, without them.
fuzz_cxx=$(command -v clang++-14 || command -v clang++ || true)
fuzz_cc=$(command -v clang-14 || command -v clang || true)
probe=$(mktemp -d)
if [ -n "$fuzz_cxx" ] && [ -n "$fuzz_cc" ] &&
   echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' >"$probe/p.cpp" &&
   "$fuzz_cxx" -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  # Every tests/fuzz/fuzz_<name>.cpp is a harness, as tests/fuzz/CMakeLists.txt finds them.
  harnesses=()
  for src in tests/fuzz/fuzz_*.cpp; do h=${src##*/fuzz_}; harnesses+=("${h%.cpp}"); done
  targets=()
  for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
  if CC="$fuzz_cc" CXX="$fuzz_cxx" cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DTELV_SANITIZE=address -DTELV_FUZZ=ON -DTELV_BUILD_UI=OFF -DTELV_BUILD_BENCH=OFF >/dev/null &&
     cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"; then
    # One background run per harness, so the step takes about one run's time; each is bounded
    # by libFuzzer itself, and the slowest input by -timeout.
    declare -A pids=()
    for h in "${harnesses[@]}"; do
      work="$probe/$h"; mkdir -p "$work"
      # New inputs land in the scratch directory; the saved corpus is only read. The fixed seed
      # makes this step repeat the run checked before landing; TELV_FUZZ_SEED=0 explores afresh.
      ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/tests/fuzz/fuzz_$h" -max_total_time="${TELV_FUZZ_SECONDS:-30}" -timeout=10 \
        -seed="${TELV_FUZZ_SEED:-1212}" \
        -rss_limit_mb=2048 -artifact_prefix="$probe/$h-" -print_final_stats=0 "$work" "tests/fuzz/corpus/$h" \
        >"$probe/$h.log" 2>&1 &
      pids[$h]=$!
    done
    for h in "${harnesses[@]}"; do
      if ! wait "${pids[$h]}"; then
        echo "fuzz_$h found a fault:"; tail -n 40 "$probe/$h.log"
        # The scratch directory goes below; the failing input is kept beside the build.
        mkdir -p build-fuzz/findings && cp "$probe/$h-"* build-fuzz/findings/ 2>/dev/null &&
          ls build-fuzz/findings/"$h-"* | sed 's/^/  input: /'
        status=1
      fi
    done
  else
    status=1
  fi
else
  echo "clang with libFuzzer not found: fuzz step skipped (the corpus replay above still ran)"
fi
rm -rf "$probe"

if [ "$status" = 0 ]; then echo "all test flavours passed"; else echo "some tests failed"; fi
exit "$status"
