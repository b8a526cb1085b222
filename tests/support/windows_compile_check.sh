#!/usr/bin/env bash
# Compiles every Windows-only source for the Windows target (MinGW-w64, syntax only) with the
# warnings of the Linux build, each warning an error, against the Windows SDK headers MinGW ships
# and only the header-only parts of our dependencies. Fails as well when a source under src/
# holds Windows-only code (a _WIN32, _WIN64, _MSC_VER, __MINGW32__ or Q_OS_WIN test, or a name
# ending in _windows) but is not listed.
#
# Usage: windows_compile_check.sh <cross compiler> <source root> [dependency include dir]
set -u

cxx="${1:-}"
root="${2:-}"
deps_include="${3:-/usr/include}"
list="$root/tests/support/windows_sources.txt"

if [ -z "$cxx" ] || [ ! -d "$root" ]; then
  echo "usage: $0 <cross compiler> <source root> [dependency include dir]" >&2
  exit 2
fi
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "FAILED: the Windows cross compiler '$cxx' is not installed (scripts/bootstrap.sh installs it)" >&2
  exit 1
fi

mapfile -t listed < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$list")
status=0

# Every Windows-only source must be on the list.
while IFS= read -r rel; do
  if ! printf '%s\n' "${listed[@]}" | grep -qxF "$rel"; then
    echo "FAILED: $rel holds Windows-only code but is not listed in tests/support/windows_sources.txt" >&2
    status=1
  fi
done < <(cd "$root" && { grep -rlE '\b(_WIN32|_WIN64|_MSC_VER|__MINGW32__|Q_OS_WIN)\b' --include='*.cpp' --include='*.h' src;
                         find src -name '*_windows.cpp' -o -name '*_windows.h'; } | sort -u)

# Only the header-only dependencies are visible, so a Windows path that reaches for a
# Linux-only header fails here instead of borrowing the host's.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/include"
for dep in nlohmann spdlog fmt date; do
  if [ ! -d "$deps_include/$dep" ]; then
    echo "FAILED: the headers of $dep are not in $deps_include" >&2
    exit 1
  fi
  ln -s "$deps_include/$dep" "$scratch/include/$dep"
done

# libcurl builds for Windows too and its headers are the same there; Debian keeps them in the
# multiarch folder.
curl_dir="$deps_include/curl"
[ -d "$curl_dir" ] || curl_dir="$deps_include/$(gcc -print-multiarch 2>/dev/null)/curl"
if [ ! -d "$curl_dir" ]; then
  echo "FAILED: the headers of curl are not in $deps_include" >&2
  exit 1
fi
ln -s "$curl_dir" "$scratch/include/curl"

flags=(-std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$root/src" -I"$scratch/include")
# A few units at a time: each one parses the dependency headers afresh.
max_jobs="${PELKO_CHECK_JOBS:-3}"
n=0
for rel in "${listed[@]}"; do
  n=$((n + 1))
  src="$root/$rel"
  if [ ! -f "$src" ]; then
    echo "the file is listed in tests/support/windows_sources.txt but does not exist" >"$scratch/out_$n"
    echo 1 >"$scratch/rc_$n"
    continue
  fi
  unit="$src"
  if [[ "$rel" == *.h ]]; then
    unit="$scratch/unit_$n.cpp"
    printf '#include "%s"\n' "$src" >"$unit"
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$max_jobs" ]; do wait -n; done
  ( "$cxx" "${flags[@]}" "$unit" >"$scratch/out_$n" 2>&1; echo $? >"$scratch/rc_$n" ) &
done
wait

n=0
for rel in "${listed[@]}"; do
  n=$((n + 1))
  if [ "$(cat "$scratch/rc_$n")" = 0 ]; then
    echo "ok: $rel"
  else
    echo "FAILED: $rel does not compile for Windows:" >&2
    cat "$scratch/out_$n" >&2
    status=1
  fi
done

[ $status -eq 0 ] && echo "all $n Windows-only sources compile for Windows"
exit $status
