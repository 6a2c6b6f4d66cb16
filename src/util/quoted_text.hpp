#pragma once
#include <string>
#include <string_view>

namespace tandrel::util {

// `text` in double quotes with quotation marks, backslashes and control characters escaped by a
// backslash: how paths appear in log lines and texts appear in decoding errors.
std::string quoted_debug(std::string_view text);

}  // namespace tandrel::util
