#!/usr/bin/env bash
# Set up, build and run Ombrel, run its whole test suite, or fuzz it.
#   setup.sh run [ARGS...]   install what is missing, build (build-run/),
#                            start ombrel here
#   setup.sh test            install what is missing; build and run every
#                            test three times: plain (build/), with
#                            AddressSanitizer + UndefinedBehaviorSanitizer
#                            (build-asan/) and built with clang
#                            (build-clang/); replay each fuzz target's corpus
#                            and run it from a fixed seed for a fixed number
#                            of inputs (build-fuzz/); check that the lines
#                            the last commit changed keep .clang-format's
#                            style. The same commit gives the same result on
#                            every run.
#   setup.sh fuzz [SECONDS] [TARGET...]
#                            fuzz each target (default: all, 60 s each) from
#                            a random seed; inputs that reach new code are
#                            merged into fuzz/corpus/NAME, crashing inputs
#                            are kept in fuzz-findings/NAME/
# The fuzz steps are fuzz/run.sh's. JOBS=N sets the builds' parallel jobs
# (default: the number of CPUs).
set -euo pipefail

mode=${1:-run}
[ $# -gt 0 ] && shift
src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

run_packages=(cmake g++ make pkg-config libsdl2-dev libvterm-dev libical-dev zlib1g-dev console-setup-linux)
test_packages=(libgtest-dev libbenchmark-dev tmux faketime sox clang clang-format gnumeric stress-ng dbus-daemon dbus-bin libsystemd0 strace python3-icalendar abook khard calcurse xvfb xdotool x11-apps xterm rxvt-unicode kitty radicale vdirsyncer)
fuzz_packages=(cmake make clang)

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

# build DIR [cmake options...]: every option that differs between the build
# directories is passed each time, so a directory never keeps another mode's
# settings. CMake's own chatter is left out; its "ombrel:" lines (which
# optional parts were found) and every error are shown.
build() {
  local dir=$1
  shift
  echo "setup: configuring $dir"
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" | { grep '^-- ombrel:' || true; }
  cmake --build "$dir" -j"$jobs"
}

case "$mode" in
  run)
    install_missing "${run_packages[@]}"
    build "$src/build-run" -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF -DOMBREL_WERROR=OFF \
      -DOMBREL_SANITIZE=OFF -DOMBREL_FUZZ=OFF
    exec "$src/build-run/ombrel" "$@"
    ;;
  test)
    install_missing "${run_packages[@]}" "${test_packages[@]}"
    build "$src/build" -DOMBREL_WERROR=ON -DOMBREL_TESTS=ON -DOMBREL_BENCH=ON \
      -DOMBREL_SANITIZE=OFF -DOMBREL_FUZZ=OFF
    (cd "$src/build" && ctest -j"$jobs" --output-on-failure --timeout 300)
    build "$src/build-asan" -DOMBREL_WERROR=ON -DOMBREL_TESTS=ON -DOMBREL_BENCH=OFF \
      -DOMBREL_SANITIZE=ON -DOMBREL_FUZZ=OFF
    (cd "$src/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest -j"$jobs" --output-on-failure --timeout 300)
    # The program, tests and benchmarks also build with clang, and the
    # tests pass there too.
    CXX=clang++ build "$src/build-clang" -DOMBREL_WERROR=ON -DOMBREL_TESTS=ON -DOMBREL_BENCH=ON \
      -DOMBREL_SANITIZE=OFF -DOMBREL_FUZZ=OFF
    (cd "$src/build-clang" && ctest -j"$jobs" --output-on-failure --timeout 300)
    JOBS=$jobs bash "$src/fuzz/run.sh" check
    # The lines the last commit changed keep the code's style.
    bash "$src/tools/check_format.sh"
    ;;
  fuzz)
    install_missing "${fuzz_packages[@]}"
    JOBS=$jobs exec bash "$src/fuzz/run.sh" explore "$@"
    ;;
  *)
    echo "usage: setup.sh run [ARGS...] | setup.sh test | setup.sh fuzz [SECONDS] [TARGET...]" >&2
    exit 2
    ;;
esac
