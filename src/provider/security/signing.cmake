# PKCS#7 signing, enveloping and decoding, and the certificate and CRL checks of
# verification: members of OpenSSLEngine defined in their own files. Included by sources.cmake.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decode.cc
  ${CMAKE_CURRENT_LIST_DIR}/pkcs7_support.cc
  ${CMAKE_CURRENT_LIST_DIR}/sign.cc
  ${CMAKE_CURRENT_LIST_DIR}/verification.cc)
