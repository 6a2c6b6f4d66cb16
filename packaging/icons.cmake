# The program's icon in every size, drawn from the one source image packaging/tandrel.svg with
# rsvg-convert: the hicolor theme's PNGs (installed) and the window icon (compiled in).
find_program(TANDREL_RSVG_CONVERT rsvg-convert REQUIRED)
set(TANDREL_ICON_SIZES 16 32 48 64 128 256)
set(TANDREL_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(TANDREL_ICON_PNGS)
foreach(size ${TANDREL_ICON_SIZES})
  set(png ${TANDREL_ICON_DIR}/${size}x${size}/apps/tandrel.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TANDREL_ICON_DIR}/${size}x${size}/apps
    COMMAND ${TANDREL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/packaging/tandrel.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/tandrel.svg
    COMMENT "Drawing the ${size}px icon"
    VERBATIM)
  list(APPEND TANDREL_ICON_PNGS ${png})
endforeach()
set(TANDREL_WINDOW_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${TANDREL_WINDOW_ICON_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUT=${TANDREL_WINDOW_ICON_SOURCE} "-DPNGS=${TANDREL_ICON_PNGS}"
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_icons.cmake
  DEPENDS ${TANDREL_ICON_PNGS} ${CMAKE_SOURCE_DIR}/cmake/embed_icons.cmake
  COMMENT "Embedding the window icon"
  VERBATIM)
add_custom_target(tandrel_icons ALL DEPENDS ${TANDREL_ICON_PNGS})
