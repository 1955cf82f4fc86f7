# Sessions and stores through the C interface, on real store files and a scratch registry.
vor_add_test(store_life_test
  SOURCES store_test.cc store_secret_test.cc store_test_support.cc
  LIBS vor_core
  TIMEOUT 120)
target_include_directories(store_life_test PRIVATE ${PROJECT_SOURCE_DIR}/src
  ${PROJECT_SOURCE_DIR}/src/provider/database/tests)
