#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own, gone when the program ends, so that the
# windows of tests running side by side never meet: the launcher of the desktop shell's tests.
#   own_display.sh PROGRAM [ARGUMENT...]
set -u
test_services_dir=$(mktemp -d /tmp/mervalo-display-XXXXXX)
test_service_cleanups=()
unset DISPLAY
# The shell's tests do not exercise the accessibility bridge, and the bridge leaks the bus address
# it could not reach whenever the session bus names an accessibility bus that is gone (as when
# the display that started it has ended), which the leak checker would blame on the test.
export NO_AT_BRIDGE=1
# shellcheck source=../../scripts/services/display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/services/display.sh"
"$@"
status=$?
for cleanup in "${test_service_cleanups[@]}"; do eval "$cleanup"; done
rm -rf "$test_services_dir"
exit "$status"
