#!/usr/bin/env bash
# Builds and runs every test: the normal build (its search and app tests shuffled and three times
# over), then the same tests under AddressSanitizer+UBSan and under ThreadSanitizer, then a short run
# of each fuzz harness.
# With enough cores (TELV_TEST_SIDE_BY_SIDE_CORES, 6 by default) the two sanitizer flavours and the
# fuzz step run side by side, each on its share of the cores; on a smaller machine one after another,
# each with every core. TELV_TEST_SERIAL=1 keeps them in order on any machine.
set -euo pipefail
cd "$(dirname "$0")/.."
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY
cores=$(nproc)
status=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Line tables only: enough for the sanitizers' and a crash's stack traces, and the full debug
# information took about 40% of the compile time, which is most of this command on two cores.
line_tables=-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

build_flavour() {  # jobs, dir, extra cmake args...
  local jobs=$1 dir=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$line_tables" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_ctest() {  # jobs, dir, extra ctest args...
  # Most tests wait on loopback servers and timers more than they compute, so even a small machine
  # runs four at once.
  local jobs=$(( $1 < 4 ? 4 : $1 )) dir=$2; shift 2
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300 "$@")
}

shuffled_repeat() {  # jobs, dir
  # ctest runs each case in a process of its own. Here the search and app test programs run their
  # cases in shared processes, shuffled and three times over, so a case that leans on what ran before
  # it, or leaves something behind, fails. Shards of the cases run side by side, as ctest's do; eight
  # on two cores took 177 s where four took 224 s (most cases wait on loopback servers). A shard that
  # hangs is ended long after any shard's time.
  local shards=$(( $1 < 8 ? 8 : $1 )) dir=$2 failed=0 program key i
  local -A pids=()
  echo "== search and app tests shuffled, three times over, in $shards shards each (seed ${TELV_SHUFFLE_SEED:-1212})"
  for program in search_tests app_tests; do
    for (( i = 0; i < shards; ++i )); do
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i timeout -k 10 1200 "$dir/tests/$program" --gtest_shuffle \
        --gtest_repeat=3 --gtest_random_seed="${TELV_SHUFFLE_SEED:-1212}" --gtest_brief=1 \
        >"$scratch/$program.$i.log" 2>&1 &
      pids[$program.$i]=$!
    done
  done
  for key in "${!pids[@]}"; do
    if ! wait "${pids[$key]}"; then
      echo "$key (a shard of the shuffled repeat) failed:"; tail -n 200 "$scratch/$key.log"
      failed=1
    fi
  done
  return "$failed"
}

asan_flavour() {  # jobs
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  build_flavour "$1" build-asan -DTELV_SANITIZE=address -DTELV_BUILD_UI=OFF -DTELV_BUILD_BENCH=OFF || return 1
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$1" build-asan
}

tsan_flavour() {  # jobs
  echo "== ThreadSanitizer"
  build_flavour "$1" build-tsan -DTELV_SANITIZE=thread -DTELV_BUILD_UI=OFF -DTELV_BUILD_BENCH=OFF || return 1
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest "$1" build-tsan
}

fuzz_step() {  # jobs
  echo "== fuzz harnesses (libFuzzer, ${TELV_FUZZ_SECONDS:-30} s each, all at once)"
  # The saved inputs are replayed by every flavour above; this adds a short run of new inputs.
  # Needs clang with libFuzzer (scripts/deps.sh installs it); skipped, not failed, without them.
  local fuzz_cxx fuzz_cc probe
  fuzz_cxx=$(command -v clang++-14 || command -v clang++ || true)
  fuzz_cc=$(command -v clang-14 || command -v clang || true)
  probe=$(mktemp -d "$scratch/fuzz.XXXXXX")
  if [ -z "$fuzz_cxx" ] || [ -z "$fuzz_cc" ] ||
     ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' >"$probe/p.cpp" ||
     ! "$fuzz_cxx" -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    echo "clang with libFuzzer not found: fuzz step skipped (the corpus replay above still ran)"
    return 0
  fi
  # Every tests/fuzz/fuzz_<name>.cpp is a harness, as tests/fuzz/CMakeLists.txt finds them.
  local harnesses=() targets=() src h failed=0
  for src in tests/fuzz/fuzz_*.cpp; do h=${src##*/fuzz_}; harnesses+=("${h%.cpp}"); done
  for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
  CC="$fuzz_cc" CXX="$fuzz_cxx" cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$line_tables" \
    -DTELV_SANITIZE=address -DTELV_FUZZ=ON -DTELV_BUILD_UI=OFF -DTELV_BUILD_BENCH=OFF >/dev/null || return 1
  cmake --build build-fuzz -j "$1" --target "${targets[@]}" || return 1
  # One background run per harness, so the step takes about one run's time; each is bounded
  # by libFuzzer itself, and the slowest input by -timeout.
  local -A pids=()
  for h in "${harnesses[@]}"; do
    mkdir -p "$probe/$h"
    # New inputs land in the scratch directory; the saved corpus is only read. The fixed seed
    # makes this step repeat the run checked before landing; TELV_FUZZ_SEED=0 explores afresh.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/tests/fuzz/fuzz_$h" -max_total_time="${TELV_FUZZ_SECONDS:-30}" -timeout=10 \
      -seed="${TELV_FUZZ_SEED:-1212}" \
      -rss_limit_mb=2048 -artifact_prefix="$probe/$h-" -print_final_stats=0 "$probe/$h" "tests/fuzz/corpus/$h" \
      >"$probe/$h.log" 2>&1 &
    pids[$h]=$!
  done
  for h in "${harnesses[@]}"; do
    if ! wait "${pids[$h]}"; then
      echo "fuzz_$h found a fault:"; tail -n 40 "$probe/$h.log"
      # The scratch directory goes at the end; the failing input is kept beside the build.
      mkdir -p build-fuzz/findings && cp "$probe/$h-"* build-fuzz/findings/ 2>/dev/null &&
        ls build-fuzz/findings/"$h-"* | sed 's/^/  input: /'
      failed=1
    fi
  done
  return "$failed"
}

echo "== normal build"
build_flavour "$cores" build
# The search and app tests run shuffled and repeated below instead of once each here; the sanitizer
# flavours run them once each. On two cores that costs about 75 s more than the single pass.
run_ctest "$cores" build -LE '^(search|app)$' || status=1
shuffled_repeat "$cores" build || status=1

if [ "${TELV_TEST_SERIAL:-0}" != 1 ] && [ "$cores" -ge "${TELV_TEST_SIDE_BY_SIDE_CORES:-6}" ]; then
  # Each sanitizer flavour takes about twice the fuzz step's work, so it gets two fifths of the cores.
  share=$(( cores * 2 / 5 )); fuzz_share=$(( cores - 2 * share ))
  echo "== sanitizer flavours and fuzz step side by side ($share + $share + $fuzz_share cores); output follows each"
  declare -A parts=()
  asan_flavour "$share" >"$scratch/asan.log" 2>&1 & parts[asan]=$!
  tsan_flavour "$share" >"$scratch/tsan.log" 2>&1 & parts[tsan]=$!
  fuzz_step "$fuzz_share" >"$scratch/fuzz.log" 2>&1 & parts[fuzz]=$!
  for part in asan tsan fuzz; do
    wait "${parts[$part]}" || status=1
    cat "$scratch/$part.log"
  done
else
  asan_flavour "$cores" || status=1
  tsan_flavour "$cores" || status=1
  fuzz_step "$cores" || status=1
fi

if [ "$status" = 0 ]; then echo "all test flavours passed"; else echo "some tests failed"; fi
exit "$status"
