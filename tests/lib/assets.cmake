# The asset table and the embedded page: the tests make Brotli streams of
# their own and check script hashes with OpenSSL; the page test runs a real
# web view under a private display.
pkg_check_modules(TAVIK_TEST_ASSET_TOOLS REQUIRED IMPORTED_TARGET libbrotlienc libcrypto)
tavik_test(NAME lib_asset_table_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/asset_table_itest.cpp
  LIBS tavik_lib tavik_test_support PkgConfig::TAVIK_TEST_ASSET_TOOLS)
pkg_check_modules(TAVIK_TEST_PAGE_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
tavik_test(NAME lib_embedded_page_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/embedded_page_itest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/linux/toolkit_leaks.cpp
  LIBS tavik_lib tavik_test_support PkgConfig::TAVIK_TEST_ASSET_TOOLS PkgConfig::TAVIK_TEST_PAGE_WEBKIT
  LABELS display)
