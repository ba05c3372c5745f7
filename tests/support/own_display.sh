#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own, gone when the program ends, so that the
# windows of tests running side by side never meet: the launcher of the desktop shell's tests.
#   own_display.sh PROGRAM [ARGUMENT...]
set -u
test_services_dir=$(mktemp -d /tmp/mervalo-display-XXXXXX)
test_service_cleanups=()
unset DISPLAY
# shellcheck source=../../scripts/services/display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/services/display.sh"
"$@"
status=$?
for cleanup in "${test_service_cleanups[@]}"; do eval "$cleanup"; done
rm -rf "$test_services_dir"
exit "$status"
