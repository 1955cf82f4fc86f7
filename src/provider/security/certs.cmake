# Certificate and CRL descriptions, PKCS#12 import and export, key containers: members of
# OpenSSLEngine defined in their own files. Included by sources.cmake.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/describe.cc
  ${CMAKE_CURRENT_LIST_DIR}/describe_operations.cc
  ${CMAKE_CURRENT_LIST_DIR}/key_container.cc
  ${CMAKE_CURRENT_LIST_DIR}/p12.cc)
