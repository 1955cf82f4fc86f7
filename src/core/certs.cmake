# Certificates, CRLs and key records: the object kinds a store holds, and the store's content
# operations (store_contents.cc). Included by sources.cmake.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/certificate.cc
  ${CMAKE_CURRENT_LIST_DIR}/crl.cc
  ${CMAKE_CURRENT_LIST_DIR}/records.cc
  ${CMAKE_CURRENT_LIST_DIR}/store_contents.cc)
