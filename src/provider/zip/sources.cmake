# The gzip provider: one gzip member from a buffer and back, on zlib. Appended to vor_core.
find_package(ZLIB REQUIRED)
target_link_libraries(vor_core PUBLIC ZLIB::ZLIB)
target_sources(vor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gzip_provider.cc)
