#!/usr/bin/env bash
# `make run`'s development build, made the way desktop_make_run.sh's first start makes it (the same
# folder, double port and settings), so that the test run can build it beside its own build; the
# test's run-dev.sh then finds it built. Run by apart.py: the double that run-dev.sh starts to learn
# the page's settings has the port to itself.
set -euo pipefail
data=$(mktemp -d /tmp/mervalo-make-run-build-XXXXXX)
trap 'rm -rf "$data"' EXIT
MERVALO_DEV_BUILD_ONLY=1 MERVALO_DEV_BUILD_DIR="$MERVALO_BUILD_DIR/dev-run" MERVALO_DOUBLE_PORT="$MERVALO_TEST_DOUBLE_PORT" \
  MERVALO_DATA_DIR="$data" "$MERVALO_SOURCE_DIR/scripts/run-dev.sh"
