# The store file layer: DatabaseManager on SQLite 3, and the reader and mover of store files
# in the original format. Appended to vor_core.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VOR_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(vor_core PUBLIC PkgConfig::VOR_SQLITE3)
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sqlite_database_manager.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_steps.cc
  ${CMAKE_CURRENT_LIST_DIR}/legacy_store_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/legacy_store_migration.cc)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/CMakeLists.txt)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_BINARY_DIR}/src/provider/database/tests)
endif()
