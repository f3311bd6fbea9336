# Every outside library the programs use, as one imported target each, so a
# component names what it needs (`Deps::curl`) and nothing about where it lives.
find_package(PkgConfig REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Concurrent DBus Network Sql Widgets Test Svg)
# The help window shows the user guide itself where Qt's PDF widgets exist,
# and hands it to the desktop's PDF viewer where they do not.
find_package(Qt6 QUIET COMPONENTS PdfWidgets)
find_package(Qt6Keychain REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
# The desktop's default application of a file type (the browsers' applications view).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(Deps::curl ALIAS PkgConfig::CURL)
add_library(Deps::plist ALIAS PkgConfig::PLIST)
add_library(Deps::archive ALIAS PkgConfig::ARCHIVE)
add_library(Deps::sqlite3 ALIAS PkgConfig::SQLITE3)
add_library(Deps::zlib ALIAS PkgConfig::ZLIB)
add_library(Deps::httplib ALIAS PkgConfig::HTTPLIB)

# librsync and Mbed TLS ship no pkg-config file on Debian.
find_path(RSYNC_INCLUDE_DIR librsync.h REQUIRED)
find_library(RSYNC_LIBRARY rsync REQUIRED)
add_library(Deps::rsync UNKNOWN IMPORTED)
set_target_properties(Deps::rsync PROPERTIES IMPORTED_LOCATION ${RSYNC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${RSYNC_INCLUDE_DIR})

find_path(MBEDTLS_INCLUDE_DIR mbedtls/sha1.h REQUIRED)
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
add_library(Deps::mbedcrypto UNKNOWN IMPORTED)
set_target_properties(Deps::mbedcrypto PROPERTIES IMPORTED_LOCATION ${MBEDCRYPTO_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${MBEDTLS_INCLUDE_DIR})
