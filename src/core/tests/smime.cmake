# Secure messaging: the gzip provider, the MIME manager, and S/MIME messages through the C
# interface. Interoperability tests run the outside `gzip` and `openssl` tools.
vor_add_test(smime_gzip_test
  SOURCES ${PROJECT_SOURCE_DIR}/src/provider/zip/tests/gzip_test.cc
  LIBS vor_core
  TIMEOUT 180)

find_package(PkgConfig REQUIRED)
pkg_check_modules(VOR_SMIME_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
vor_add_test(smime_plain_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/smime_plain_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/smime_test_support.cc
          ${CMAKE_CURRENT_LIST_DIR}/store_test_support.cc
  LIBS vor_core PkgConfig::VOR_SMIME_SQLITE
  TIMEOUT 300)
target_include_directories(smime_plain_test PRIVATE ${PROJECT_SOURCE_DIR}/src/provider/database/tests)

# Signed and enveloped messages use the signing tests' store and certificates.
if(TARGET vor_signing_test_support)
  vor_add_test(smime_secure_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/smime_secure_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/smime_test_support.cc
    LIBS vor_signing_test_support
    TIMEOUT 300)
endif()

vor_add_test(smime_mime_manager_test
  SOURCES ${PROJECT_SOURCE_DIR}/src/provider/mime/tests/mime_manager_test.cc
  LIBS vor_core
  TIMEOUT 60)
