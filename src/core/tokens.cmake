# Modules, directories and tokens: the objects, their store records and the token objects
# that reach the token engine. Included by sources.cmake.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/modules.cc
  ${CMAKE_CURRENT_LIST_DIR}/token.cc)
