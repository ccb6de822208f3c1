#!/usr/bin/env bash
# Ombrel's fuzz targets: build them with clang (build-fuzz/) and run them.
# setup.sh calls this for its `test` and `fuzz` modes; it runs on its own
# as well.
#   fuzz/run.sh check        replay each target's corpus and run it from a
#                            fixed seed for a fixed number of inputs; the
#                            same commit gives the same result on every run
#   fuzz/run.sh explore [SECONDS] [TARGET...]
#                            fuzz each target (default: all, 60 s each) from
#                            a random seed; inputs that reach new code are
#                            merged into fuzz/corpus/NAME, crashing inputs
#                            are kept in fuzz-findings/NAME/
# JOBS=N sets the build's parallel jobs (default: the number of CPUs).
set -euo pipefail

mode=${1:-}
[ $# -gt 0 ] && shift
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The deterministic fuzz step of `test`: the seed of each target's run after
# its corpus replay (its number of inputs is runs_of below).
fuzz_seed=1
fuzz_timeout=25   # seconds one input may take before it counts as a hang

# The fuzz targets, built with clang in build-fuzz/. CMake's own chatter
# is left out; its "ombrel:" lines and every error are shown.
build_fuzz() {
  echo "fuzz: configuring $src/build-fuzz"
  CXX=clang++ cmake -S "$src" -B "$src/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_FUZZ=ON \
    -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF -DOMBREL_SANITIZE=OFF -DOMBREL_WERROR=OFF |
    { grep '^-- ombrel:' || true; }
  cmake --build "$src/build-fuzz" -j"$jobs"
}

fuzz_targets() {  # the names of the fuzz targets, or those given, checked
  if [ $# -eq 0 ]; then
    for target in "$src"/fuzz/fuzz_*.cpp; do basename "$target" .cpp; done
    return
  fi
  for name in "$@"; do
    name=fuzz_${name#fuzz_}
    if [ ! -f "$src/fuzz/$name.cpp" ]; then
      echo "fuzz: no fuzz target $name (fuzz/$name.cpp)" >&2
      exit 2
    fi
    echo "$name"
  done
}

runs_of() {  # a few seconds each: a card or speech file open works on real files
  case $1 in
    fuzz_cds_open) echo 5000 ;;
    fuzz_spc_open) echo 5000 ;;
    fuzz_omsg_open) echo 5000 ;;
    *) echo 200000 ;;
  esac
}

max_len_of() {  # the longest input a target is given: the date field is 120
  case $1 in      # bytes at most, a card file holds many cards
    fuzz_date_parse) echo 128 ;;
    *) echo 8192 ;;
  esac
}

dict_option() {  # -dict=FILE when the target has a dictionary
  [ -f "$src/fuzz/$1.dict" ] && echo "-dict=$src/fuzz/$1.dict"
  return 0
}

# fuzz_check NAME: replay the committed corpus input by input, then run the
# target from the fixed seed for the fixed number of inputs on a scratch
# copy of the corpus (the committed one is not changed). A crash, a
# sanitizer report or a hang fails the step; the input is kept and named.
fuzz_check() {
  local name=$1 corpus="$src/fuzz/corpus/${1#fuzz_}" binary="$src/build-fuzz/$1"
  local work log failing dict status=0 inputs=()
  work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-$name.XXXXXX")
  log="$work/log"
  mkdir "$work/corpus" "$work/found"
  if [ -d "$corpus" ]; then
    shopt -s nullglob
    inputs=("$corpus"/*)
    shopt -u nullglob
  fi
  echo "fuzz: $name replays ${#inputs[@]} corpus inputs"
  if [ ${#inputs[@]} -gt 0 ]; then
    (cd "$work" && "$binary" -timeout="$fuzz_timeout" -artifact_prefix="$work/found/" \
      "${inputs[@]}" >"$log" 2>&1) || status=$?
    if [ "$status" -ne 0 ]; then
      failing=$(grep -E '^Running: ' "$log" | tail -1 || true)
      failing=${failing#Running: }
      fuzz_fault "$name" "$work" "$log" "its corpus input $failing" no
      echo "fuzz:   reproduce with: $binary $failing"
      return 1
    fi
    cp "${inputs[@]}" "$work/corpus"/
  fi
  echo "fuzz: $name runs $(runs_of "$name") inputs from seed $fuzz_seed"
  # The same inputs in the same order on every run of the same build: the
  # comparison tables that guide libFuzzer's mutations also see pointer
  # values, so addresses are not randomised, and the stack starts alike
  # because the arguments and the environment do not depend on where the
  # tree or the scratch directory lie.
  ln -s "$binary" "$work/target"
  dict=()
  if [ -f "$src/fuzz/$name.dict" ]; then
    cp "$src/fuzz/$name.dict" "$work/dict"
    dict=(-dict=dict)
  fi
  (cd "$work" && env -i PATH=/usr/bin:/bin "${fixed_layout[@]}" ./target -seed="$fuzz_seed" \
    -runs="$(runs_of "$name")" -max_len="$(max_len_of "$name")" -timeout="$fuzz_timeout" \
    -reload=0 -print_final_stats=1 -artifact_prefix=found/ "${dict[@]}" corpus >"$log" 2>&1) ||
    status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || true
  if [ "$status" -ne 0 ]; then
    fuzz_fault "$name" "$work" "$log" "the run from seed $fuzz_seed" yes
    return 1
  fi
  rm -rf "$work"
}

fuzz_summary() {  # LOG: the report's head lines and the frames in Ombrel's code
  grep -E '== ?ERROR|SUMMARY:|^fuzz_[a-z_]+: |ALARM|Timeout' "$1" | head -4 || true
  grep -E "^ *#[0-9]+ .* $src/" "$1" | head -6 || true
}

fuzz_fault() {  # NAME WORK LOG WHAT NEW(yes|no)
  local name=$1 work=$2 log=$3 what=$4 new=$5 found
  fuzz_summary "$log"
  echo "fuzz: $name failed on $what (log: $log)"
  for found in "$work"/found/*; do
    [ -e "$found" ] || continue
    echo "fuzz: input kept as $found"
    echo "fuzz:   reproduce with: $src/build-fuzz/$name $found"
    [ "$new" = yes ] &&
      echo "fuzz:   once fixed, add it to the corpus: cp $found $src/fuzz/corpus/${name#fuzz_}/"
  done
  return 0
}

# fuzz_explore NAME SECONDS: open-ended fuzzing from a random seed. New
# inputs are collected in a scratch directory and then merged into the
# committed corpus, keeping only those that reach code the corpus does not.
fuzz_explore() {
  local name=$1 seconds=$2 corpus="$src/fuzz/corpus/${1#fuzz_}" binary="$src/build-fuzz/$1"
  local findings="$src/fuzz-findings/${1#fuzz_}" new status=0 before after
  mkdir -p "$corpus" "$findings"
  new=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-$name-new.XXXXXX")
  echo "fuzz: $name for $seconds s from a random seed"
  # shellcheck disable=SC2046
  (cd "$new" && "$binary" -max_total_time="$seconds" -max_len="$(max_len_of "$name")" \
    -timeout="$fuzz_timeout" -print_final_stats=1 -artifact_prefix="$findings/" \
    $(dict_option "$name") "$new" "$corpus" >"$findings/last.log" 2>&1) || status=$?
  grep -E '^stat::number_of_executed_units' "$findings/last.log" || true
  before=$(find "$corpus"/ -type f | wc -l)
  "$binary" -merge=1 -max_len="$(max_len_of "$name")" -timeout="$fuzz_timeout" \
    -artifact_prefix="$findings/" "$corpus" "$new" >>"$findings/last.log" 2>&1 || true
  after=$(find "$corpus"/ -type f | wc -l)
  rm -rf "$new"
  echo "fuzz: $name: $((after - before)) new inputs in fuzz/corpus/${name#fuzz_}"
  if [ "$status" -ne 0 ]; then
    fuzz_summary "$findings/last.log"
    echo "fuzz: $name found a fault (log: $findings/last.log)"
    for found in "$findings"/crash-* "$findings"/timeout-* "$findings"/oom-* "$findings"/leak-*; do
      [ -e "$found" ] || continue
      echo "fuzz: input kept as $found"
      echo "fuzz:   reproduce with: $src/build-fuzz/$name $found"
      echo "fuzz:   once fixed, add it to the corpus: cp $found $corpus/"
    done
    return 1
  fi
  rm -f "$findings/last.log"
  rmdir "$findings" 2>/dev/null || true
}

case "$mode" in
  check)
    build_fuzz
    fixed_layout=(setarch "$(uname -m)" -R)
    if ! "${fixed_layout[@]}" true 2>/dev/null; then
      echo "fuzz: setarch -R refused here: addresses stay random, the seeded runs may vary"
      fixed_layout=()
    fi
    failed=0
    for name in $(fuzz_targets); do
      fuzz_check "$name" || failed=1
    done
    if [ "$failed" -ne 0 ]; then
      echo "fuzz: a fuzz target failed"
      exit 1
    fi
    ;;
  explore)
    seconds=60
    if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
      seconds=$1
      shift
    fi
    targets=$(fuzz_targets "$@")
    build_fuzz
    failed=0
    for name in $targets; do
      fuzz_explore "$name" "$seconds" || failed=1
    done
    echo "fuzz: see the new inputs with: git -C $src status fuzz/corpus"
    [ "$failed" -eq 0 ] || exit 1
    ;;
  *)
    echo "usage: fuzz/run.sh check | fuzz/run.sh explore [SECONDS] [TARGET...]" >&2
    exit 2
    ;;
esac
