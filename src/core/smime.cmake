# S/MIME: messages, parts and signatures, and the factory that finishes and decodes them on the
# MIME manager and the gzip provider. Included by sources.cmake.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/smime_factory.cc
  ${CMAKE_CURRENT_LIST_DIR}/smime_message.cc)
