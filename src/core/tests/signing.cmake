# Signing, enveloping, decoding and verification: through the C interface on real store
# files, against the outside `openssl` tool, and the verification cases. Fixtures are made at
# test time (cert_fixtures.cc).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VOR_SIGNING_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
add_library(vor_signing_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/signing_test_support.cc
  ${CMAKE_CURRENT_LIST_DIR}/store_test_support.cc)
target_link_libraries(vor_signing_test_support PUBLIC
  vor_core vor_cert_fixtures PkgConfig::VOR_SIGNING_SQLITE GTest::gtest)
target_include_directories(vor_signing_test_support PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/src/provider/database/tests)
vor_warnings(vor_signing_test_support)

vor_add_test(signing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signing_test.cc
  LIBS vor_signing_test_support
  TIMEOUT 180)
target_include_directories(signing_test PRIVATE ${PROJECT_SOURCE_DIR}/src)

vor_add_test(verification_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/verification_test.cc
  LIBS vor_signing_test_support
  TIMEOUT 180)

vor_add_test(signing_interop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signing_interop_test.cc
  LIBS vor_signing_test_support
  TIMEOUT 180)
