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
# The entry is written in a folder of its prefix's own, so that installs of one build into
# different prefixes may run at once (the whole-program tests do).
install(CODE "
  string(MD5 stage_name \"\${CMAKE_INSTALL_PREFIX}\")
  set(stage \"${CMAKE_BINARY_DIR}/install/\${stage_name}\")
  file(MAKE_DIRECTORY \"\${stage}\")
  execute_process(
    COMMAND \"${CMAKE_COMMAND}\" -E env ASAN_OPTIONS=detect_leaks=0 \"$<TARGET_FILE:tandrel_desktop_entry>\"
            \"${CMAKE_SOURCE_DIR}/packaging/tandrel.desktop\" \"\${CMAKE_INSTALL_PREFIX}/bin/tandrel\"
            \"\${stage}/tandrel.desktop\"
    COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL \"\${stage}/tandrel.desktop\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
")
