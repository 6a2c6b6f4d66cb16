#pragma once
// The program's icon in the sizes a window manager asks for (PNG files drawn from one source
// image at build time), smallest first.
#include <span>
#include <string_view>

namespace tandrel::webview {

std::span<const std::string_view> window_icon_pngs();

}  // namespace tandrel::webview
