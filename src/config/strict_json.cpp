/*
 * Reads JSON by recursive descent over one byte cursor: parse_document reads one value and
 * requires the text to end after it, and parse_value picks a reader from the value's first byte.
 * Arrays and objects pass each member a depth budget one smaller than their own. A reader that
 * finds an error records a message and a byte offset through fail or fail_at and returns false,
 * and that false travels back up unchanged, so the first error is the one error_text reports as a
 * line and column.
 */
#include "config/strict_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tandrel::config {
namespace {

using Json = nlohmann::json;

// Each array or object uses one level: 128 nested arrays parse, and the 129th opening bracket
// fails with the recursion error.
constexpr int kMaxDepth = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Json, std::string> parse_document() {
    Json value;
    skip_whitespace();
    if (!parse_value(value, kMaxDepth)) return std::unexpected(error_text());
    skip_whitespace();
    if (pos_ != text_.size()) {
      fail("trailing characters");
      return std::unexpected(error_text());
    }
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Unchecked: each call site tests at_end() first.
  char peek() const { return text_[pos_]; }

  bool fail(std::string_view message) { return fail_at(message, pos_); }
  // Returns false so readers can write return fail(...); fail_at marks an earlier byte, such as
  // the start of a number or the backslash of an escape.
  bool fail_at(std::string_view message, std::size_t at) {
    error_message_ = message;
    error_at_ = at;
    return false;
  }

  // Lines count line feeds; columns count bytes from 1. At the end of the text the column is
  // that of the last byte read (0 on an empty line).
  std::string error_text() const {
    const std::size_t at = std::min(error_at_, text_.size());
    const std::string_view before = text_.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const std::size_t column = at - line_start + (at < text_.size() ? 1 : 0);
    return fmt::format("{} at line {} column {}", error_message_, line, column);
  }

  void skip_whitespace() {
    while (!at_end()) {
      const char c = peek();
      // Any other byte, a form feed or a byte-order mark included, ends the skip and is rejected
      // by whichever reader comes next.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool parse_value(Json& out, int depth_left) {
    if (at_end()) return fail("EOF while parsing a value");
    // Literals are matched letter by letter without looking at what follows, so "nullx" reads null
    // and then fails at the x as trailing characters or a missing separator.
    switch (peek()) {
      case 'n':
        if (!parse_literal("null")) return false;
        out = nullptr;
        return true;
      case 't':
        if (!parse_literal("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!parse_literal("false")) return false;
        out = false;
        return true;
      case '"': {
        std::string text;
        if (!parse_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case '[': return parse_array(out, depth_left);
      case '{': return parse_object(out, depth_left);
      default:
        if (peek() == '-' || is_digit(peek())) return parse_number(out);
        return fail("expected value");
    }
  }

  bool parse_literal(std::string_view word) {
    for (const char expected : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != expected) return fail("expected ident");
      ++pos_;
    }
    return true;
  }

  bool parse_digits() {
    if (at_end()) return fail("EOF while parsing a value");
    // At least one digit is required, so "1." at the end, "1.e5" and "1e" all fail.
    if (!is_digit(peek())) return fail("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
    return true;
  }

  bool parse_number(Json& out) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone: "01" fails at the 1, while "0.5" and "0e3" go on.
      if (!at_end() && is_digit(peek())) return fail("invalid number");
    } else if (!parse_digits()) {
      return false;
    }
    const std::size_t integer_end = pos_;
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (!parse_digits()) return false;
      is_float = true;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!parse_digits()) return false;
      is_float = true;
    }
    const std::string_view digits =
        text_.substr(negative ? start + 1 : start, integer_end - start - (negative ? 1 : 0));
    if (!is_float) {
      std::uint64_t magnitude = 0;
      const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (result.ec == std::errc()) {
        constexpr auto kMinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        if (!negative) {
          out = magnitude;
          return true;
        }
        // "-0" is not a negative integer; it stays the float -0.0 like other non-integers.
        if (magnitude != 0 && magnitude <= kMinMagnitude) {
          // The subtraction wraps in 64 bits: for "-9223372036854775808" the magnitude is 2^63, 0
          // - 2^63 wraps back to 2^63, and the cast gives the least int64_t. One more, as in
          // "-9223372036854775809", is past kMinMagnitude and becomes a double.
          out = static_cast<std::int64_t>(0 - magnitude);
          return true;
        }
      }
    }
    // Reached for fractions, exponents, "-0", and integers too large for 64 bits, such as
    // 18446744073709551616, which from_chars rejects as out of range.
    return parse_float(out, start, negative);
  }

  bool parse_float(Json& out, std::size_t start, bool negative) {
    const std::string_view number = text_.substr(start, pos_ - start);
    double value = 0.0;
    // Parses the whole token again, sign included, from its first byte.
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      if (overflows(number)) return fail_at("number out of range", start);
      // from_chars reports both overflow and underflow as out of range and leaves value unchanged.
      // A value too large fails at the number's first byte, while one too small becomes a zero
      // with the number's sign, so "1e400" fails and "-1e-400" gives -0.0.
      value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc()) {
      return fail_at("invalid number", start);
    }
    out = value;
    return true;
  }

  // For a number that does not fit a double: whether it is too large (rather than too small).
  // Its decimal magnitude is the position of the first significant digit plus the exponent.
  static bool overflows(std::string_view number) {
    // Example: "0.00012e-320" counts the three zeros after the point and the 1 itself, giving -4,
    // and -4 - 320 = -324 is too small; "25e400" counts the 5 after the 2, giving 1 + 400 = 401,
    // too large.
    long long magnitude = 0;
    bool seen_significant = false;
    bool after_point = false;
    std::size_t i = number.front() == '-' ? 1 : 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
      const char c = number[i];
      if (c == '.') {
        after_point = true;
        continue;
      }
      if (!seen_significant) {
        if (c == '0') {
          if (after_point) --magnitude;
          continue;
        }
        seen_significant = true;
        if (after_point) --magnitude;
        continue;
      }
      if (!after_point) ++magnitude;
    }
    if (!seen_significant) return false;
    long long exponent = 0;
    if (i < number.size()) {
      ++i;
      const bool negative_exponent = i < number.size() && number[i] == '-';
      if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
      for (; i < number.size(); ++i) {
        // The cap keeps the accumulator from overflowing on a long run of exponent digits while
        // staying far beyond any exponent a double can reach.
        exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1'000'000'000LL);
      }
      if (negative_exponent) exponent = -exponent;
    }
    return magnitude + exponent >= 0;
  }

  bool parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("invalid escape");
      }
      out = (out << 4) | digit;
      ++pos_;
    }
    return true;
  }

  bool parse_unicode_escape(std::string& out) {
    // parse_string has already passed the backslash and the u, so errors about this escape point
    // at the backslash.
    const std::size_t escape_start = pos_ - 2;
    std::uint32_t code = 0;
    if (!parse_hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return fail_at("lone surrogate in hex escape", escape_start);
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (at_end()) return fail("EOF while parsing a string");
      if (peek() != '\\' || pos_ + 1 >= text_.size() || text_[pos_ + 1] != 'u') {
        return fail_at("lone surrogate in hex escape", escape_start);
      }
      pos_ += 2;
      std::uint32_t low = 0;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail_at("lone surrogate in hex escape", escape_start);
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    util::append_utf8(out, code);
    return true;
  }

  bool parse_string(std::string& out) {
    // Both callers have checked that the current byte is the quotation mark.
    ++pos_;  // opening quotation mark
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw tabs and line feeds count too; inside a string they must be written as escapes.
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        ++pos_;
        if (at_end()) return fail("EOF while parsing a string");
        const char escape = peek();
        ++pos_;
        switch (escape) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u':
            if (!parse_unicode_escape(out)) return false;
            break;
          // pos_ is already past the letter, so the error points at the letter itself, as at the x
          // of \x.
          default: return fail_at("invalid escape", pos_ - 1);
        }
        continue;
      }
      // Any other byte starts a sequence that is copied whole; a length of 0 from
      // utf8_sequence_length stops the parse at that byte.
      const std::size_t length = util::utf8_sequence_length(text_, pos_);
      if (length == 0) return fail("invalid unicode code point");
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  bool parse_array(Json& out, int depth_left) {
    // Checked before the bracket is consumed, so the error points at it.
    if (depth_left == 0) return fail("recursion limit exceeded");
    ++pos_;
    out = Json::array();
    skip_whitespace();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      Json element;
      if (!parse_value(element, depth_left - 1)) return false;
      out.push_back(std::move(element));
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail("expected `,` or `]`");
      ++pos_;
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing a list");
      // "[1,]" fails here at the bracket; "[,1]" fails in parse_value as expected value.
      if (peek() == ']') return fail("trailing comma");
    }
  }

  bool parse_object(Json& out, int depth_left) {
    if (depth_left == 0) return fail("recursion limit exceeded");
    ++pos_;
    out = Json::object();
    skip_whitespace();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      if (peek() != '"') return fail("key must be a string");
      std::string key;
      if (!parse_string(key)) return false;
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++pos_;
      skip_whitespace();
      Json value;
      if (!parse_value(value, depth_left - 1)) return false;
      // A repeated key keeps the value of its last occurrence.
      out[std::move(key)] = std::move(value);
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail("expected `,` or `}`");
      ++pos_;
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') return fail("trailing comma");
    }
  }

  // error_message_ and error_at_ hold the first failure, since each failure ends the parse.
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_message_;
  std::size_t error_at_ = 0;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text) {
  return Parser(text).parse_document();
}

}  // namespace tandrel::config
