#!/usr/bin/env bash
# Runs a command with a temporary directory of its own and lists what the
# command left there.  The command sees an empty /tmp (a private tmpfs in a
# mount namespace of its own, so files written to a hard-coded /tmp count as
# well) and TMPDIR set to an empty directory inside it; afterwards every
# file and directory left under /tmp is listed, and the exit status is 1
# when anything was left (else the command's own status).
#
#   bash scripts/temp_leftovers.sh ctest --test-dir build/release -j6
#   bash scripts/temp_leftovers.sh build/release/bench/stxref/stxref_bench
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi
if [ "${VEK_PRIVATE_TMP:-}" != 1 ]; then
  exec unshare --mount --map-root-user --propagation private \
    env VEK_PRIVATE_TMP=1 bash "$0" "$@"
fi
mount -t tmpfs -o mode=1777 vek_tmp /tmp || exit 2
mkdir -p /tmp/tmpdir
TMPDIR=/tmp/tmpdir "$@"
status=$?
# Each entry at the top of /tmp or of TMPDIR; a directory with the number of
# entries below it.
left=$(find /tmp /tmp/tmpdir -mindepth 1 -maxdepth 1 ! -path /tmp/tmpdir | sort |
  while read -r entry; do
    if [ -d "$entry" ] && [ ! -L "$entry" ]; then
      echo "$entry/ ($(find "$entry" -mindepth 1 | wc -l) entries, $(du -sh "$entry" | cut -f1))"
    else
      echo "$entry"
    fi
  done)
if [ -n "$left" ]; then
  echo "left in the temporary directory:"
  echo "$left" | sed 's/^/  /'
  exit 1
fi
echo "nothing left in the temporary directory"
exit $status
