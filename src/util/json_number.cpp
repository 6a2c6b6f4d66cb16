/*
 * Writes JSON text the way nlohmann's dump does, but walks objects and arrays itself so floating
 * numbers take their shortest form. Writer carries the indent, the UTF-8 error handler and the
 * growing text; dump_json fills one from level 0 and moves the text out.
 */
#include "util/json_number.hpp"

namespace tandrel::util {

namespace {

using Json = nlohmann::ordered_json;

struct Writer {
  int indent;
  Json::error_handler_t handler;
  std::string out;

  void newline(int level) {
    // A negative indent writes everything on one line, and no space follows the colons either, as
    // with dump(-1).
    if (indent < 0) return;
    out += '\n';
    // The level counts the nesting: with indent 2, a member at level 2 gets four spaces.
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
  }

  // Strings, integers, booleans and null use the library's own dump, so escaping and the UTF-8
  // handler work as they do there.
  void scalar(const Json& value) { out += value.dump(-1, ' ', false, handler); }

  void write(const Json& value, int level) {
    switch (value.type()) {
      case Json::value_t::object: {
        // Empty containers print as {} or [] even when indenting, as dump writes them.
        if (value.empty()) {
          out += "{}";
          return;
        }
        out += '{';
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
          if (!first) out += ',';
          first = false;
          newline(level + 1);
          // Each key is dumped as a JSON string, so it is escaped like any other string.
          scalar(Json(member.key()));
          out += indent < 0 ? ":" : ": ";
          write(member.value(), level + 1);
        }
        newline(level);
        out += '}';
        return;
      }
      case Json::value_t::array: {
        if (value.empty()) {
          out += "[]";
          return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
          if (!first) out += ',';
          first = false;
          newline(level + 1);
          write(element, level + 1);
        }
        newline(level);
        out += ']';
        return;
      }
      // Only floating numbers are rewritten; integers keep the library's form.
      case Json::value_t::number_float: out += json_float_text(value.get<double>()); return;
      default: scalar(value); return;
    }
  }
};

}  // namespace

std::string json_float_text(double value) {
  if (!std::isfinite(value)) return "null";
  auto text = fmt::format("{}", value);
  // The shortest form of 75.0 is "75", which would read back as an integer, so ".0" is added;
  // 1e+20 already has an exponent and is left as it is.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::string dump_json(const nlohmann::ordered_json& value, int indent, bool replace_invalid_utf8) {
  Writer writer{indent, replace_invalid_utf8 ? Json::error_handler_t::replace : Json::error_handler_t::strict, {}};
  writer.write(value, 0);
  return std::move(writer.out);
}

}  // namespace tandrel::util
