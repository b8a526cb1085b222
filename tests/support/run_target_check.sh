#!/usr/bin/env bash
# Checks that `make run` builds the program and what it reads at run time, and nothing of the
# tests, benchmarks or fuzz targets: every build command of `make -n run` names the target pelko
# alone, and nothing the build folder's graph reaches from pelko lies in tests/, bench/ or fuzz/.
# One line of output per fault; exit 1 if any.
#
# Usage: run_target_check.sh <source root> <build folder>
set -u
root="${1:?usage: $0 <source root> <build folder>}"
build="${2:?usage: $0 <source root> <build folder>}"
root=$(cd "$root" && pwd) || exit 2
build=$(cd "$build" && pwd) || exit 2

status=0
fault() { echo "$*"; status=1; }

dry=$(make --no-print-directory -n -C "$root" run BUILD="$build") || { echo "make -n run failed"; exit 2; }
builds=$(grep -E '(^|[;&[:space:]])cmake --build ' <<<"$dry")
[ -n "$builds" ] || fault "make -n run builds nothing"
while IFS= read -r line; do
  [ -n "$line" ] || continue
  targets=$(grep -oE -- '--target( +[^ -][^ ]*)+' <<<"$line" | sed -E 's/^--target +//')
  [ "$targets" = "pelko" ] || fault "make run builds more than the program: $line"
done <<<"$builds"

inputs=$(ninja -C "$build" -t inputs pelko) || { echo "ninja cannot list the inputs of pelko"; exit 2; }
while IFS= read -r input; do
  case "$input" in
    "$root"/*) rel=${input#"$root"/} ;;
    /*) continue ;;  # a system library or tool
    *) rel=$input ;;
  esac
  case "$rel" in
    tests/* | bench/* | fuzz/*) fault "pelko needs $input" ;;
  esac
done <<<"$inputs"

[ "$status" -eq 0 ] && echo "make run builds the program alone ($(wc -l <<<"$inputs") inputs)"
exit "$status"
