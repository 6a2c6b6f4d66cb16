#pragma once
// Lets failing expectations show a record as its compact JSON rather than as raw bytes.
#include <ostream>

#include "config/config_model.hpp"

namespace tandrel::bridge {

inline void PrintTo(const config::AppConfig& config, std::ostream* out) {
  auto text = config.to_ipc_json();
  *out << (text ? *text : "<unencodable: " + text.error() + ">");
}

}  // namespace tandrel::bridge
