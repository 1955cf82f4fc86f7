# Sessions, containers and stores. Included by sources.cmake.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/container.cc
  ${CMAKE_CURRENT_LIST_DIR}/session.cc
  ${CMAKE_CURRENT_LIST_DIR}/store.cc)
