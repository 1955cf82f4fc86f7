# Sessions and stores through the C interface, on real store files and a scratch registry.
vor_add_test(store_life_test
  SOURCES store_test.cc store_secret_test.cc store_test_support.cc
  LIBS vor_core
  TIMEOUT 120)
target_include_directories(store_life_test PRIVATE ${PROJECT_SOURCE_DIR}/src
  ${PROJECT_SOURCE_DIR}/src/provider/database/tests)

# The store password: wrong passwords in bulk, refused connects, unlock failures of the other
# operations. Needs the certificate fixtures (certs.cmake, included before this fragment).
vor_add_test(store_password_test
  SOURCES store_password_test.cc store_test_support.cc
  LIBS vor_core vor_cert_fixtures
  TIMEOUT 300)
target_include_directories(store_password_test PRIVATE
  ${PROJECT_SOURCE_DIR}/src/provider/database/tests)
