#!/bin/sh
# Runs a test in a mount namespace of its own where it may (as root): the shares a test mounts, such as
# its stalling FUSE share, are then seen by no other test running beside it (a listing of the volumes
# would wait on them) and go when the test ends.
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private -- "$@"
fi
exec "$@"
