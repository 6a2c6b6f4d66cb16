# `make install` (cmake --install): the program, its desktop entry and its icons under a prefix
# (by default the user's ~/.local). The desktop entry names the installed program by its full path.
include(GNUInstallDirs)
install(TARGETS tandrel RUNTIME DESTINATION bin)
foreach(size ${TANDREL_ICON_SIZES})
  install(FILES ${TANDREL_ICON_DIR}/${size}x${size}/apps/tandrel.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Writes the installed entry's Exec line with the updater's own rule, so that a prefix with a
# space or a reserved character is quoted the way desktop environments read it.
add_executable(tandrel_desktop_entry ${CMAKE_SOURCE_DIR}/packaging/write_desktop_entry.cpp
                                     ${CMAKE_SOURCE_DIR}/src/webview/desktop_entry.cpp)
target_include_directories(tandrel_desktop_entry PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(tandrel_desktop_entry PRIVATE ${TANDREL_WARNINGS})
install(CODE "
  file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/install\")
  execute_process(
    COMMAND \"${CMAKE_COMMAND}\" -E env ASAN_OPTIONS=detect_leaks=0 \"$<TARGET_FILE:tandrel_desktop_entry>\"
            \"${CMAKE_SOURCE_DIR}/packaging/tandrel.desktop\" \"\${CMAKE_INSTALL_PREFIX}/bin/tandrel\"
            \"${CMAKE_BINARY_DIR}/install/tandrel.desktop\"
    COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/tandrel.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
")
