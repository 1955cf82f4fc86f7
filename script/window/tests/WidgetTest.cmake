# vor_add_widget_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>])
# Builds one Qt Test program of a window and registers it with CTest: offscreen platform, its
# own scratch folder (VOR_TEST_TMP), settings and registry inside it, the simulated claims
# client's jar folder and the examples folder. The window's tests host a Java runtime, so
# sanitizer builds leave its signals to it. Shared by the script window and the checker.
function(vor_add_widget_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON
                                           RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/script/window/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  vor_warnings(${name})
  set(scratch "${VOR_TEST_TMP}/${name}")
  file(MAKE_DIRECTORY "${scratch}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env VOR_TEST_TMP=${scratch} QT_QPA_PLATFORM=offscreen
                   XDG_CONFIG_HOME=${scratch}/config VOR_REGISTRY_DIR=${scratch}/registry
                   kavol_lib_path=${CMAKE_BINARY_DIR}/bin/kavol
                   KOL_EXAMPLES_DIR=${PROJECT_SOURCE_DIR}/examples
                   ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1
                   ${T_ENV}
                   $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 240 FIXTURES_REQUIRED vor_scratch
                                          LABELS end_to_end)
  if(TARGET lodgeline_sim)
    add_dependencies(${name} lodgeline_sim)
  endif()
endfunction()
