# Sourced by run-tests.sh: starts each service under scripts/services/ for this test run and
# stops them all when the run ends. A service script exports what its tests need to find it.
test_services_dir=$(mktemp -d /tmp/mervalo-services-XXXXXX)
test_service_cleanups=()
stop_test_services() {
  local i
  for ((i = ${#test_service_cleanups[@]} - 1; i >= 0; i--)); do eval "${test_service_cleanups[i]}" || true; done
  rm -rf "$test_services_dir"
}
trap stop_test_services EXIT
for service in scripts/services/*.sh; do
  [ -e "$service" ] || continue
  # shellcheck source=/dev/null
  source "$service"
done
