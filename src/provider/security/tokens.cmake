# The token half of the engine: OpenSSLTokenEngine and the token operations of OpenSSLEngine
# on the PKCS#11 layer (VorPKCS11/src). Included by sources.cmake.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/openssl_token.cc
  ${CMAKE_CURRENT_LIST_DIR}/token_operations.cc)
