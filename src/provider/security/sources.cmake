# The security engine: OpenSSLEngine on OpenSSL 3 (private library context with the default
# and legacy providers), its request record, the OpenSSL conventions and the store-secret
# scheme. Appended to vor_core.
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
target_link_libraries(vor_core PUBLIC OpenSSL::Crypto)
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/engine_request.cc
  ${CMAKE_CURRENT_LIST_DIR}/issuer_visitor.cc
  ${CMAKE_CURRENT_LIST_DIR}/openssl_engine.cc
  ${CMAKE_CURRENT_LIST_DIR}/openssl_support.cc
  ${CMAKE_CURRENT_LIST_DIR}/password.cc
  ${CMAKE_CURRENT_LIST_DIR}/password_cipher.cc)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/CMakeLists.txt)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_BINARY_DIR}/src/provider/security/tests)
endif()

# Signing, enveloping, decoding and verification list their files in signing.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/signing.cmake)

# The certificate operations (descriptions, PKCS#12) and the token operations list their files
# in certs.cmake and tokens.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/certs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tokens.cmake)
