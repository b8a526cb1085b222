#!/usr/bin/env bash
# Runs the independent-client test: the npm package @stoqey/ib, installed by scripts/bootstrap.sh
# into .deps/npm from the pinned lockfile, talks to our FakeTws. Exits 77 (skipped) without node.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed"
  exit 77
fi
if [ ! -d "$ROOT/.deps/npm/node_modules/@stoqey/ib" ]; then
  echo "the peer client is not installed: run scripts/bootstrap.sh" >&2
  exit 1
fi
export PELKO_TWS_PEER_TEST=1
export NODE_PATH="$ROOT/.deps/npm/node_modules"
exec "$1" --gtest_filter='TwsIndependentClient.*'
