# The PKCS#11 layer: modules loaded at run time, the token list, objects and token keys. Built
# into vor_core; only the header of p11-kit is used (modules are loaded by path, never linked).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VOR_P11KIT REQUIRED p11-kit-1)
target_include_directories(vor_core PRIVATE ${VOR_P11KIT_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR})
target_sources(vor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/p11_evpkey.cc
  ${CMAKE_CURRENT_LIST_DIR}/p11_module.cc
  ${CMAKE_CURRENT_LIST_DIR}/p11_object.cc
  ${CMAKE_CURRENT_LIST_DIR}/p11_token.cc
  ${CMAKE_CURRENT_LIST_DIR}/p11_util.cc)
