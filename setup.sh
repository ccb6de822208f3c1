#!/usr/bin/env bash
# Set up, build and run Ombrel, or run its whole test suite.
#   setup.sh run [ARGS...]   install what is missing, build, start ombrel here
#   setup.sh test            install what is missing, build twice (plain and
#                            with AddressSanitizer + UndefinedBehaviorSanitizer),
#                            run every test, run each fuzz target briefly
set -euo pipefail

mode=${1:-run}
[ $# -gt 0 ] && shift
src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

run_packages=(cmake g++ make pkg-config libsdl2-dev)
test_packages=(libgtest-dev libbenchmark-dev tmux faketime sox clang)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "setup: these packages are missing; install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

case "$mode" in
  run)
    install_missing "${run_packages[@]}"
    build "$src/build" -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF
    exec "$src/build/ombrel" "$@"
    ;;
  test)
    install_missing "${run_packages[@]}" "${test_packages[@]}"
    build "$src/build" -DOMBREL_WERROR=ON -DOMBREL_TESTS=ON
    (cd "$src/build" && ctest -j"$jobs" --output-on-failure --timeout 300)
    build "$src/build-asan" -DOMBREL_WERROR=ON -DOMBREL_TESTS=ON -DOMBREL_BENCH=OFF -DOMBREL_SANITIZE=ON
    (cd "$src/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest -j"$jobs" --output-on-failure --timeout 300)
    if command -v clang++ >/dev/null; then
      CXX=clang++ build "$src/build-fuzz" -DOMBREL_FUZZ=ON -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF
      shopt -s nullglob
      for target in "$src"/fuzz/*.cpp; do
        name=$(basename "$target" .cpp)
        corpus="$src/fuzz/corpus/${name#fuzz_}"
        work=$(mktemp -d)
        [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
        echo "fuzz: $name for ${OMBREL_FUZZ_SECONDS:-20} s"
        status=0
        (cd "$work" && "$src/build-fuzz/$name" -max_total_time="${OMBREL_FUZZ_SECONDS:-20}" \
          -print_final_stats=1 -artifact_prefix="$work/" "$work" >"$work.log" 2>&1) || status=$?
        grep -E '^stat::number_of_executed_units' "$work.log" || true
        if [ "$status" -ne 0 ]; then
          grep -E '==ERROR|SUMMARY|deadly|timeout' "$work.log" | head -5
          echo "fuzz: $name found a fault (input kept in $work)"
          exit 1
        fi
        rm -rf "$work" "$work.log"
      done
    fi
    ;;
  *)
    echo "usage: setup.sh run [ARGS...] | setup.sh test" >&2
    exit 2
    ;;
esac
