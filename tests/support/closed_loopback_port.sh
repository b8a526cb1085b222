#!/usr/bin/env bash
# Prints a loopback port nobody listens on, so an address pointed at it is refused at once; exits 1
# with a message when every candidate is taken.
for candidate in 1 9 47 79 111; do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    echo "$candidate"
    exit 0
  fi
done
echo "FAILED: no closed loopback port found" >&2
exit 1
