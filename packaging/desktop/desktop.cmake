# Desktop entries and icons of the window programs, installed with them: the icons under
# share/icons/hicolor/<size>/apps/ of the installation folder and the entries, pointing at the
# installed program and icon, under share/applications/ (link them into
# /usr/share/applications or ~/.local/share/applications to show them in the desktop's menu).
# The icons are drawn by make_icons.cc in this folder.
foreach(program scriptbench adaptcheck)
  if(NOT TARGET ${program})
    continue()
  endif()
  foreach(size 48 128)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/${program}-${size}.png
            DESTINATION ${VOR_PROGRAM_FOLDER}/share/icons/hicolor/${size}x${size}/apps
            RENAME ${program}.png)
  endforeach()
  install(CODE "
    set(VOR_INSTALL_DIR \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/${program}.desktop.in\"
                   \"${CMAKE_CURRENT_BINARY_DIR}/${program}.desktop\" @ONLY)
    file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/${program}.desktop\"
         DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications\")")
endforeach()

# The entries are valid desktop files (when the validator is installed).
find_program(VOR_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(VOR_DESKTOP_FILE_VALIDATE)
  foreach(program scriptbench adaptcheck)
    set(VOR_INSTALL_DIR /opt/vor)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${program}.desktop.in
                   ${CMAKE_CURRENT_BINARY_DIR}/check/${program}.desktop @ONLY)
    add_test(NAME packaging_desktop_${program}_test
             COMMAND ${VOR_DESKTOP_FILE_VALIDATE} ${CMAKE_CURRENT_BINARY_DIR}/check/${program}.desktop)
  endforeach()
endif()
