# System libraries, found through pkg-config so that every target links the same set.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)

pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

set(MERVALO_CORE_LIBRARIES
  nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog Threads::Threads
  PkgConfig::SQLITE PkgConfig::OPENSSL PkgConfig::OPUS PkgConfig::OGG PkgConfig::PULSE
  PkgConfig::CURL PkgConfig::SECRET PkgConfig::X11
  PkgConfig::XCB PkgConfig::ICU)

# An independent Opus decoder: only tests and benchmarks link it, as a reference for our chunks.
pkg_check_modules(OPUSFILE REQUIRED IMPORTED_TARGET opusfile)
set(MERVALO_OPUS_REFERENCE_LIBRARIES PkgConfig::OPUSFILE)

# The desktop shell (src/shell) alone links these.
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(BROTLI_DECODER REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLI_ENCODER REQUIRED IMPORTED_TARGET libbrotlienc)
