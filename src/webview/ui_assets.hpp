#pragma once
// The program's own interface (ui/build), embedded at build time.
#include "webview/asset_table.hpp"

namespace tandrel::webview {

AssetTable ui_assets();

}  // namespace tandrel::webview
