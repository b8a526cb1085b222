#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine and builds the docking library
# for Qt 6 into .deps/ads. Safe to run again: every step is skipped when already done.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$ROOT/.deps"
ADS_PREFIX="$DEPS/ads"
ADS_VERSION="3.8.3"
ADS_SHA256="bd5a9469b755bedf33baefd0b3dda6d167b7917a2888e2794eed5abee7d78f74"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev xz-utils
  qt6-base-dev qt6-base-private-dev qt6-svg-dev libgl-dev libxcb1-dev libxkbcommon-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libspdlog-dev libfmt-dev libhowardhinnant-date-dev tzdata
  libsecret-1-dev gnome-keyring dbus dbus-x11 libsecret-tools
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl libsleef-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  nodejs
  xvfb xauth fonts-open-sans
  # The end-to-end test's pointer input through the X server's test extension.
  libxcb-xtest0-dev
  # The window-manager run: a real window manager, and the tools that read windows and grab the screen.
  openbox x11-utils xdotool scrot
  # The fuzz build: clang, its sanitizer and libFuzzer runtimes, llvm-symbolizer for readable reports.
  clang libclang-rt-dev llvm
  # The linker of every build (its links are several times quicker than the default's).
  lld
  # The locale pass of the tests: a comma-decimal locale and the C library's translated messages.
  locales libc-l10n
)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The independent TWS API client that the FakeTws test drives, from its pinned lockfile: npm ci
# checks every package against the lockfile's integrity hashes and runs no install scripts.
PEER_SRC="$ROOT/tests/independent/tws_peer"
PEER_DIR="$DEPS/npm"
if ! command -v npm >/dev/null; then
  # Debian's npm only where no npm is installed already, so that another one is left alone.
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends npm
fi
if command -v npm >/dev/null; then
  if [ ! -d "$PEER_DIR/node_modules/@stoqey/ib" ] || ! cmp -s "$PEER_SRC/package-lock.json" "$PEER_DIR/package-lock.json"; then
    mkdir -p "$PEER_DIR"
    cp "$PEER_SRC/package.json" "$PEER_SRC/package-lock.json" "$PEER_DIR/"
    (cd "$PEER_DIR" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
    echo "bootstrap: TWS peer client installed into $PEER_DIR"
  fi
fi

# The locale pass runs every test under German, whose numbers take a decimal comma and whose
# C library messages are translated.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  "${SUDO[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
  echo "bootstrap: locale de_DE.UTF-8 generated"
fi

if [ -f "$ADS_PREFIX/.built-$ADS_VERSION" ]; then
  exit 0
fi

# Debian ships the docking library for Qt 5 only, so its upstream source is built here for Qt 6.
have_src() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}
if ! have_src; then
  echo "bootstrap: adding source entries derived from the existing apt sources"
  tmp="$(mktemp)"
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$tmp.list" || true
    [ -s "$tmp.list" ] && "${SUDO[@]}" install -m 0644 "$tmp.list" /etc/apt/sources.list.d/pelko-src.list
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in *pelko-src*) continue ;; esac
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >>"$tmp"
    printf '\n' >>"$tmp"
  done
  [ -s "$tmp" ] && "${SUDO[@]}" install -m 0644 "$tmp" /etc/apt/sources.list.d/pelko-src.sources
  rm -f "$tmp" "$tmp.list"
  "${SUDO[@]}" apt-get update -qq
fi

mkdir -p "$DEPS/src"
cd "$DEPS/src"
tarball="qt-advanced-docking-system_${ADS_VERSION}.orig.tar.gz"
if [ ! -f "$tarball" ]; then
  apt-get source --tar-only --download-only "qt-advanced-docking-system=${ADS_VERSION}"* >/dev/null 2>&1 \
    || apt-get source --tar-only --download-only qt-advanced-docking-system
fi
found="$(ls qt-advanced-docking-system_"${ADS_VERSION}".orig.tar.* 2>/dev/null | head -n1 || true)"
if [ -z "$found" ]; then
  echo "bootstrap: the docking library's source tarball was not downloaded" >&2
  exit 1
fi
echo "$ADS_SHA256  $found" | sha256sum -c --quiet - || {
  echo "bootstrap: checksum mismatch for $found" >&2
  exit 1
}

rm -rf "ads-src" "ads-build"
mkdir ads-src
tar -xf "$found" -C ads-src --strip-components=1
cmake -S ads-src -B ads-build -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$ADS_PREFIX" \
  -DADS_VERSION="$ADS_VERSION" \
  -DQT_VERSION_MAJOR=6 \
  -DBUILD_EXAMPLES=OFF \
  -DBUILD_STATIC=OFF >/dev/null
cmake --build ads-build --parallel >/dev/null
cmake --install ads-build >/dev/null
rm -rf ads-src ads-build
touch "$ADS_PREFIX/.built-$ADS_VERSION"
echo "bootstrap: docking library $ADS_VERSION built into $ADS_PREFIX"
