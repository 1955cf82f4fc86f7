# The PKI library frame: object base, handles, results, failures, lists, and the exported C
# calls. Other parts of src/core add their sources through their own *.cmake fragments in
# this folder (included below), so that no two people edit one file.
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base.cc
  ${CMAKE_CURRENT_LIST_DIR}/build_tag.cc
  ${CMAKE_CURRENT_LIST_DIR}/component.cc
  ${CMAKE_CURRENT_LIST_DIR}/exception.cc
  ${CMAKE_CURRENT_LIST_DIR}/exports.cc
  ${CMAKE_CURRENT_LIST_DIR}/frame.cc
  ${CMAKE_CURRENT_LIST_DIR}/handle_registry.cc
  ${CMAKE_CURRENT_LIST_DIR}/list.cc
  ${CMAKE_CURRENT_LIST_DIR}/result.cc
  ${CMAKE_CURRENT_LIST_DIR}/secure_buffer.cc
)

file(GLOB vor_core_fragments ${CMAKE_CURRENT_LIST_DIR}/*.cmake)
list(REMOVE_ITEM vor_core_fragments ${CMAKE_CURRENT_LIST_FILE})
list(SORT vor_core_fragments)
foreach(fragment IN LISTS vor_core_fragments)
  include(${fragment})
endforeach()

# libVorCore.so: the whole core with the C interface. The exported names are exactly the
# functions declared in include/vor/vor.h: a linker version script made from that header
# keeps everything else local (C++ template instances included).
set(vor_api_header ${PROJECT_SOURCE_DIR}/include/vor/vor.h)
file(STRINGS ${vor_api_header} vor_api_lines REGEX "VOR_API Vor[A-Za-z0-9_]+\\(")
set(vor_api_names "")
foreach(line IN LISTS vor_api_lines)
  string(REGEX MATCH "VOR_API (Vor[A-Za-z0-9_]+)\\(" _ "${line}")
  list(APPEND vor_api_names ${CMAKE_MATCH_1})
endforeach()
list(JOIN vor_api_names ";\n    " vor_api_joined)
set(vor_core_map ${CMAKE_CURRENT_BINARY_DIR}/VorCore.map)
file(CONFIGURE OUTPUT ${vor_core_map}
     CONTENT "{\n  global:\n    ${vor_api_joined};\n  local:\n    *;\n};\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vor_api_header})

add_library(VorCore SHARED ${CMAKE_CURRENT_LIST_DIR}/library_entry.cc)
target_link_libraries(VorCore PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vor_core>")
target_include_directories(VorCore PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_link_options(VorCore PRIVATE
  "LINKER:--version-script=${vor_core_map}" "LINKER:--no-undefined")
set_target_properties(VorCore PROPERTIES LINK_DEPENDS ${vor_core_map})
vor_warnings(VorCore)
