#!/bin/sh
# Runs a test in a mount namespace of its own where it may (as root): the shares a test mounts, such as
# its stalling FUSE share, are then seen by no other test running beside it (a listing of the volumes
# would wait on them) and go when the test ends.
# With DALV_SUITE_TIMES set to a file, appends each run's wall, user and system seconds and command line
# to it (GNU time), to find the suites that wait rather than compute.
if [ -n "${DALV_SUITE_TIMES:-}" ] && [ -x /usr/bin/time ]; then
  set -- /usr/bin/time -a -o "$DALV_SUITE_TIMES" -f "%e %U %S %C" -- "$@"
fi
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private -- "$@"
fi
exec "$@"
