# cmake -DOUT=<file.cpp> -DPNGS="<a.png;b.png>" -P embed_icons.cmake
# Writes a C++ source that defines tandrel::webview::window_icon_pngs() over the PNG files' bytes.
set(body "")
set(names "")
set(i 0)
foreach(png ${PNGS})
  file(READ ${png} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "${hex_length} / 2")
  string(APPEND body "const char kIcon${i}[] = \"${escaped}\";\n")
  string(APPEND names "    std::string_view(kIcon${i}, ${length}),\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUT} "// Generated from packaging/tandrel.svg; do not edit.
#include \"webview/window_icon.hpp\"

namespace tandrel::webview {
namespace {
${body}
const std::string_view kIcons[] = {
${names}};
}  // namespace

std::span<const std::string_view> window_icon_pngs() { return kIcons; }

}  // namespace tandrel::webview
")
