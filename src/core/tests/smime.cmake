# Secure messaging: the gzip provider, the MIME manager, and S/MIME messages through the C
# interface. Interoperability tests run the outside `gzip` and `openssl` tools.
vor_add_test(smime_gzip_test
  SOURCES ${PROJECT_SOURCE_DIR}/src/provider/zip/tests/gzip_test.cc
  LIBS vor_core
  TIMEOUT 180)

add_library(vor_smime_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/smime_test_support.cc
  ${CMAKE_CURRENT_LIST_DIR}/store_test_support.cc)
target_link_libraries(vor_smime_test_support PUBLIC vor_core GTest::gtest)
target_include_directories(vor_smime_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/src/provider/database/tests)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VOR_SMIME_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(vor_smime_test_support PUBLIC PkgConfig::VOR_SMIME_SQLITE)
vor_warnings(vor_smime_test_support)

vor_add_test(smime_plain_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/smime_plain_test.cc
  LIBS vor_smime_test_support
  TIMEOUT 300)
