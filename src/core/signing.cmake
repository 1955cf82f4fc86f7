# Signing, enveloping, decoding and verification on the core objects (stores, sessions,
# certificates, CRLs) and the verification result objects. Included by sources.cmake.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/signing.cc
  ${CMAKE_CURRENT_LIST_DIR}/verification_result.cc)
