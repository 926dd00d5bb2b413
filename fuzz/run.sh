#!/usr/bin/env bash
# Fuzzes one target for a while with libFuzzer (clang, ASan, UBSan).
#   fuzz/run.sh TARGET SECONDS     e.g. fuzz/run.sh fuzz_record 300
# New inputs go to fuzz-out/TARGET/ (merge the useful ones into the committed corpus by hand);
# crashes, leaks and timeouts to fuzz-out/TARGET/findings/.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
target=${1:?target}; seconds=${2:-60}
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "libFuzzer needs clang and its runtime: apt-get install clang libclang-rt-14-dev" >&2
    exit 1
fi
if [ ! -f build-fuzz/build.ninja ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELTA_FUZZ=ON -DMIRELTA_WERROR=ON -DBUILD_TESTING=OFF
fi
cmake --build build-fuzz --target "$target"
corpus=$(find fuzz -type d -path "*/corpus/$target" | head -n 1)
out=fuzz-out/$target
mkdir -p "$out/findings"
exec "./build-fuzz/$(find build-fuzz -name "$target" -type f -executable -printf '%P\n' | head -n 1)" \
    "$out" ${corpus:+"$corpus"} -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$out/findings/" -print_final_stats=1
