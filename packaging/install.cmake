# `make install` (cmake --install): the program, its desktop entry and its icons under a prefix
# (by default the user's ~/.local). The desktop entry names the installed program by its full path.
include(GNUInstallDirs)
install(TARGETS tandrel RUNTIME DESTINATION bin)
foreach(size ${TANDREL_ICON_SIZES})
  install(FILES ${TANDREL_ICON_DIR}/${size}x${size}/apps/tandrel.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(CODE "
  set(TANDREL_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/tandrel\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/tandrel.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/install/tandrel.desktop\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/tandrel.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
")
