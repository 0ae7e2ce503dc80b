# Every dependency is a Debian 12 package installed by scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(spdlog REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Test Svg)
pkg_check_modules(LDAP REQUIRED IMPORTED_TARGET ldap)
