#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), runs every test, then the hardening checks, three at
# once: every test under AddressSanitizer with UndefinedBehaviorSanitizer (build-asan), the
# render, dialog and progress-window tests and a long stress run under ThreadSanitizer
# (build-tsan), and each fuzzer for GLM_FUZZ_SECONDS (default 60) from its seed corpus
# (build-fuzz). GLM_STRESS_SECONDS (default 75) bounds the stress run. GLM_QUICK=1 stops after
# the normal tests. docs/reliability.md says what each check does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j "$jobs"
if [ "${GLM_QUICK:-0}" = 1 ]; then exit 0; fi

fuzz_seconds=${GLM_FUZZ_SECONDS:-60}
stress_seconds=${GLM_STRESS_SECONDS:-75}
fuzzers=(config_block preset scene frame options extent)
# Shares of the processors while the three builds run side by side.
asan_jobs=$(( jobs / 2 > 1 ? jobs / 2 : 1 ))
tsan_jobs=$(( jobs / 3 > 1 ? jobs / 3 : 1 ))
fuzz_jobs=$(( jobs - asan_jobs - tsan_jobs > 1 ? jobs - asan_jobs - tsan_jobs : 1 ))

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

asan() {
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLM_SANITIZE=address,undefined \
        -DGLM_BUILD_BENCH=OFF >/dev/null
    cmake --build build-asan -j "$asan_jobs"
    ctest --test-dir build-asan --output-on-failure -j "$asan_jobs" --timeout 900
}

tsan() {
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLM_SANITIZE=thread \
        -DGLM_BUILD_BENCH=OFF >/dev/null
    cmake --build build-tsan -j "$tsan_jobs" --target render_tests ui_tests platform_tests host_tests app_tests
    # The stress test at its long setting beside the render and user-interface programs
    # whole, then the dialog and progress-window tests of the other programs.
    GLM_STRESS_SECONDS=$stress_seconds build-tsan/bin/render_tests --gtest_filter='StressTest.*' \
        >build-tsan/stress.log 2>&1 & local stress=$!
    ctest --test-dir build-tsan --output-on-failure -j "$tsan_jobs" --timeout 900 -L '^(render|ui)$' \
        -E '^StressTest[.]'
    ctest --test-dir build-tsan --output-on-failure -j "$tsan_jobs" --timeout 900 -LE '^(render|ui)$' \
        -R '^(Dialog|Desktop|DisplayView|Help|NodeDialog|ProgressWindow|TestProgressWindow)'
    local status=0
    wait $stress || status=$?
    cat build-tsan/stress.log
    return $status
}

fuzz() {
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DGLM_FUZZ=ON -DGLM_BUILD_TESTS=OFF -DGLM_BUILD_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$fuzz_jobs" --target fuzzers
    local pids=() name status=0
    mkdir -p build-fuzz/artifacts
    for name in "${fuzzers[@]}"; do
        # New inputs go to the build's own corpus; the kept ones are only read.
        mkdir -p "build-fuzz/corpus/$name"
        mkdir -p "fuzz/regressions/$name"
        build-fuzz/bin/fuzz_"$name" -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
            "build-fuzz/corpus/$name" "fuzz/corpus/$name" "fuzz/regressions/$name" \
            >"build-fuzz/$name.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!fuzzers[@]}"; do
        name=${fuzzers[$i]}
        if wait "${pids[$i]}"; then
            echo "fuzz $name: $(grep -m1 '^stat::number_of_executed_units' "build-fuzz/$name.log" | awk '{print $2}') inputs, no failure"
        else
            status=1
            echo "fuzz $name FAILED; the input is in build-fuzz/artifacts (keep it in fuzz/regressions/$name/):"
            tail -n 60 "build-fuzz/$name.log"
        fi
    done
    return $status
}

mkdir -p build-asan build-tsan build-fuzz
asan >build-asan/check.log 2>&1 & asan_pid=$!
tsan >build-tsan/check.log 2>&1 & tsan_pid=$!
fuzz >build-fuzz/check.log 2>&1 & fuzz_pid=$!
failed=0
for check in asan tsan fuzz; do
    pid_var=${check}_pid
    if wait "${!pid_var}"; then
        echo "== $check: passed"
        grep -E '^(fuzz |stress: )|tests passed' "build-$check/check.log" || true
    else
        failed=1
        echo "== $check: FAILED (build-$check/check.log)"
        tail -n 80 "build-$check/check.log"
    fi
done
exit $failed
