# Certificates, CRLs and keys: descriptions, PKCS#12, store contents. Fixtures are made at
# test time by cert_fixtures.cc; the interoperability tests run the `openssl` tool.
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
add_library(vor_cert_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/cert_fixtures.cc)
target_link_libraries(vor_cert_fixtures PUBLIC OpenSSL::Crypto)
target_include_directories(vor_cert_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
vor_warnings(vor_cert_fixtures)

vor_add_test(certs_describe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/describe_test.cc
  LIBS vor_core vor_cert_fixtures
  TIMEOUT 60)

vor_add_test(certs_p12_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/p12_test.cc
  LIBS vor_core vor_cert_fixtures
  TIMEOUT 60)

# Through the C interface on real store files; reuses the store tests' helpers (owned
# handles, result reading, scratch folder that is also the registry root).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VOR_CERTS_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
vor_add_test(certs_store_contents_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_contents_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/store_test_support.cc
  LIBS vor_core vor_cert_fixtures PkgConfig::VOR_CERTS_SQLITE
  TIMEOUT 120)
target_include_directories(certs_store_contents_test PRIVATE
  ${PROJECT_SOURCE_DIR}/src/provider/database/tests)

vor_add_test(certs_store_finder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_finder_test.cc
  LIBS vor_core vor_cert_fixtures
  TIMEOUT 60)
target_include_directories(certs_store_finder_test PRIVATE
  ${PROJECT_SOURCE_DIR}/src/provider/database/tests)
