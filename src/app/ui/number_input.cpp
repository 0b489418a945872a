#include "app/ui/number_input.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <locale.h>
#include <stdlib.h>

#include "app/utils/ids.h"
#include "app/utils/pyjson.h"
#include "app/utils/text.h"

namespace app::ui {

namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text as Python's number readers see it: digits of any script become ASCII digits and
// non-ASCII white space a blank, then blanks at either end go. nullopt when some other
// non-ASCII character is in it (no number can contain one).
std::optional<std::string> ascii_number_text(const std::string& text) {
  std::string out;
  for (const char32_t cp : app::text::decode(text)) {
    if (cp < 0x7F) {
      out.push_back(static_cast<char>(cp));
    } else if (app::text::is_space(cp)) {
      out.push_back(' ');
    } else if (const int digit = app::text::decimal_value(cp); digit >= 0) {
      out.push_back(static_cast<char>('0' + digit));
    } else {
      return std::nullopt;
    }
  }
  std::size_t b = 0;
  std::size_t e = out.size();
  while (b < e && is_ascii_space(out[b])) ++b;
  while (e > b && is_ascii_space(out[e - 1])) --e;
  return out.substr(b, e - b);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of ASCII digits from `i`; how many there were.
std::size_t skip_digits(const std::string& s, std::size_t& i) {
  const std::size_t start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  return i - start;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)? and nothing else.
bool is_decimal_float(const std::string& s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t mantissa_digits = skip_digits(s, i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa_digits += skip_digits(s, i);
  }
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (skip_digits(s, i) == 0) return false;
  }
  return i == s.size();
}

// strtod in the "C" locale whatever the process locale says about the decimal point.
double c_strtod(const std::string& s) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(s.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<double> parse_float(const std::string& text) {
  const std::optional<std::string> s = ascii_number_text(text);
  if (!s || !is_decimal_float(*s)) return std::nullopt;
  const double value = c_strtod(*s);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> parse_int(const std::string& text) {
  const std::optional<std::string> s = ascii_number_text(text);
  if (!s || s->empty()) return std::nullopt;
  // from_chars takes a minus but no plus.
  const std::size_t start = (*s)[0] == '+' ? 1 : 0;
  const char* first = s->data() + start;
  const char* last = s->data() + s->size();
  if (first == last || !(is_digit(*first) || (*first == '-' && start == 0))) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::string today_iso() { return app::ids::format_local(app::ids::now_iso(), "%Y-%m-%d"); }

std::string float_str(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return app::pyjson::float_repr(value);
}

}  // namespace app::ui
