#pragma once
// The test fixture folder (tests/webview/fixture), embedded the way the program embeds ui/build.
#include "webview/asset_table.hpp"

namespace tandrel::test {

webview::AssetTable fixture_assets();

}  // namespace tandrel::test
