# Hardware tokens on real SoftHSM2 tokens (a private SOFTHSM2_CONF and token folder per test
# program), with pkcs11-tool and openssl for interoperability.
set(vor_tokens_tests ${PROJECT_SOURCE_DIR}/VorPKCS11/tests)
pkg_check_modules(VOR_TOKENS_P11KIT REQUIRED p11-kit-1)
add_library(vor_softhsm_fixture STATIC ${vor_tokens_tests}/softhsm_fixture.cc)
target_link_libraries(vor_softhsm_fixture PUBLIC vor_cert_fixtures)
target_include_directories(vor_softhsm_fixture PUBLIC ${vor_tokens_tests}
  ${VOR_TOKENS_P11KIT_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR})
vor_warnings(vor_softhsm_fixture)

vor_add_test(tokens_p11_layer_test
  SOURCES ${vor_tokens_tests}/p11_layer_test.cc
  LIBS vor_core vor_softhsm_fixture
  TIMEOUT 120)

# Through the C interface on store files; reuses the store tests' helpers.
add_library(vor_token_store_support STATIC
  ${vor_tokens_tests}/token_test_support.cc
  ${CMAKE_CURRENT_LIST_DIR}/store_test_support.cc)
target_link_libraries(vor_token_store_support PUBLIC vor_core vor_softhsm_fixture GTest::gtest
  PkgConfig::VOR_CERTS_SQLITE)
target_include_directories(vor_token_store_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/src/provider/database/tests)
vor_warnings(vor_token_store_support)

vor_add_test(tokens_store_test
  SOURCES ${vor_tokens_tests}/token_store_test.cc
  LIBS vor_token_store_support
  TIMEOUT 300)

vor_add_test(tokens_threads_test
  SOURCES ${vor_tokens_tests}/token_threads_test.cc
  LIBS vor_token_store_support
  TIMEOUT 300)

# A fake cryptoki module steered by environment variables, for modules that fail.
add_library(vor_fake_p11 MODULE ${vor_tokens_tests}/fake_module.cc)
target_include_directories(vor_fake_p11 PRIVATE ${VOR_TOKENS_P11KIT_INCLUDE_DIRS})
set_target_properties(vor_fake_p11 PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
vor_warnings(vor_fake_p11)
vor_add_test(tokens_failure_test
  SOURCES ${vor_tokens_tests}/token_failure_test.cc
  LIBS vor_token_store_support
  TIMEOUT 120)
target_compile_definitions(tokens_failure_test PRIVATE
  FAKE_MODULE_PATH="$<TARGET_FILE:vor_fake_p11>")
add_dependencies(tokens_failure_test vor_fake_p11)
