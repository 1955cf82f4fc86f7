# Data files the script programs read from their program folder (build/bin): the function
# list, the error-code list and the sample setup file. Copied at build time, so that the
# programs in build/bin run out of the box and a change to a source file reaches them.
set(VOR_PROGRAM_DATA_FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/kavonline_function_calls.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/ecodes.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/wrnkolsvc.inf
)
set(program_data_outputs)
foreach(src IN LISTS VOR_PROGRAM_DATA_FILES)
  get_filename_component(name ${src} NAME)
  set(dst ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  add_custom_command(OUTPUT ${dst}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst}
                     DEPENDS ${src}
                     COMMENT "Copying ${name} into the program folder")
  list(APPEND program_data_outputs ${dst})
endforeach()
add_custom_target(vor_program_data ALL DEPENDS ${program_data_outputs})
