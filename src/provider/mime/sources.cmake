# The MIME manager on GMime 3. Appended to vor_core.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VOR_GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_link_libraries(vor_core PUBLIC PkgConfig::VOR_GMIME)
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gmime_support.cc
  ${CMAKE_CURRENT_LIST_DIR}/mime_manager.cc)
