# The application with its page pointed at the local service double on a fixed loopback port, for
# the desktop tests and the benchmarks of the whole application: a page's service addresses are
# built into it. It lands in the build's "tests" folder either way. The desktop tests that run side
# by side each have a network of their own (tests/scripts/support/apart.py), in which the port is
# theirs alone; the benchmarks, which run in the machine's network, use the port set here.
set(MERVALO_TEST_DOUBLE_PORT 54329 CACHE STRING "The loopback port of the service double of the desktop tests and benchmarks")
if(TARGET mervalo_desktop AND EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tools/service-double/src/state.ts anon_key_line REGEX "DOUBLE_ANON_KEY = ")
  string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" double_anon_key "${anon_key_line}")
  set(double_url http://127.0.0.1:${MERVALO_TEST_DOUBLE_PORT})
  set(double_page ${CMAKE_BINARY_DIR}/tests/double-page)
  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/ui/app/* ${CMAKE_SOURCE_DIR}/ui/base/* ${CMAKE_SOURCE_DIR}/ui/capture/* ${CMAKE_SOURCE_DIR}/ui/meetings/*
    ${CMAKE_SOURCE_DIR}/ui/account/* ${CMAKE_SOURCE_DIR}/ui/admin/* ${CMAKE_SOURCE_DIR}/ui/auth/* ${CMAKE_SOURCE_DIR}/ui/onboarding/*
    ${CMAKE_SOURCE_DIR}/ui/reports/* ${CMAKE_SOURCE_DIR}/ui/support/* ${CMAKE_SOURCE_DIR}/ui/update/* ${CMAKE_SOURCE_DIR}/ui/public/*)
  add_custom_command(
    OUTPUT ${double_page}/index.html
    COMMAND ${CMAKE_COMMAND} -E env APP_ENV=development API_BASE_URL=${double_url} SUPABASE_URL=${double_url}
      SUPABASE_ANON_KEY=${double_anon_key} npx vite build --logLevel warn --outDir ${double_page} --emptyOutDir
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${page_sources} ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/vite.config.ts
      ${CMAKE_SOURCE_DIR}/config/content-security-policy.json ${CMAKE_SOURCE_DIR}/config/support.json
    COMMENT "Building the interface against the service double" VERBATIM)
  mervalo_add_interface(mervalo_interface_on_double ${double_page} ${double_page}/index.html)
  # Its updates come from the double too, signed with the tests' own key (tests/fixtures/update-signing).
  file(STRINGS ${CMAKE_SOURCE_DIR}/tests/fixtures/update-signing/test-key.pub.base64 test_update_key)
  mervalo_add_update_source(mervalo_update_source_on_double ${double_url}/ota/latest.json "${test_update_key}")
  add_executable(mervalo-on-double ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
  target_link_libraries(mervalo-on-double PRIVATE mervalo_desktop mervalo_interface_on_double mervalo_update_source_on_double)
  set_target_properties(mervalo-on-double PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
