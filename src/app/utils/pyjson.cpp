/*
 * Serialises a JSON value to ASCII text by walking it recursively and appending to one output
 * string. Strings and object keys share one escaping routine, and finite floats go through
 * float_repr, which can also be called by itself. The walk carries its depth and throws beyond the
 * limit, so dumps then returns no partial text.
 */
#include "app/utils/pyjson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/utils/json_depth.h"
#include "app/utils/text.h"

namespace app::pyjson {

// The fewest significant digits that read back as the same double (printf rounds correctly,
// so the first precision that round-trips gives the nearest such digits), written in fixed
// notation for decimal exponents -4 .. 15 ("100.0", "0.0001") and as "1e+16" / "1.5e-05"
// outside them.
std::string float_repr(double d) {
  // signbit rather than d < 0, so that negative zero keeps its sign and gives "-0.0".
  std::string out = std::signbit(d) ? "-" : "";
  const double a = std::fabs(d);
  if (a == 0) return out + "0.0";
  char buf[64];
  // Precision counts digits after the first, so this tries 1 to 17 significant digits. Seventeen
  // are enough for any double, so buf holds a round-tripping form when the loop ends.
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, a);
    if (std::strtod(buf, nullptr) == a) break;
  }
  // buf holds "d.ddde+XX": collect the digits without trailing zeros and the exponent.
  const std::string text(buf);
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // atoi starts just after the 'e' and reads the sign too: "e-05" gives -5.
  const int exponent = std::atoi(text.c_str() + e + 1);
  const int n = static_cast<int>(digits.size());
  if (exponent < -4 || exponent >= 16) {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    // buf can be reused because its digits and exponent have already been taken out. Two exponent
    // digits are the minimum, so 1e100 gives "1e+100".
    std::snprintf(buf, sizeof buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + buf;
  }
  // 0.05 has digits "5" and exponent -2, so one zero goes between the point and the digits.
  if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // The digits end at or before the decimal point: 1500 has digits "15" and exponent 3, so two
  // zeros are added, then ".0".
  if (exponent + 1 >= n) {
    return out + digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0') + ".0";
  }
  // The point falls inside the digits: 12.5 has "125" and exponent 1, so two digits stand before
  // it.
  return out + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
         digits.substr(static_cast<std::size_t>(exponent + 1));
}

namespace {

void append_hex4(std::string& out, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", value & 0xFFFFu);
  out += buf;
}

void write_string(std::string& out, const std::string& s) {
  out.push_back('"');
  for (char32_t cp : text::decode(s)) {
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (cp < 0x20 || cp >= 0x7F) {
          if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            append_hex4(out, 0xD800 + (v >> 10));
            append_hex4(out, 0xDC00 + (v & 0x3FF));
          } else {
            append_hex4(out, cp);
          }
        } else {
          out.push_back(static_cast<char>(cp));
        }
    }
  }
  out.push_back('"');
}

// JSON has no form for NaN or infinities; these are the tokens Python writes, and a strict JSON
// parser rejects them.
void write_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
  } else if (std::isinf(d)) {
    out += d > 0 ? "Infinity" : "-Infinity";
  } else {
    out += float_repr(d);
  }
}

// `depth` is the number of arrays and objects around `v`: an array or object below
// json_depth::MAX_DEPTH others ends the walk before the stack could run out.
void write(std::string& out, const nlohmann::ordered_json& v, std::size_t depth) {
  // The outermost array has depth 0, so 256 nested levels pass and the 257th throws. Scalars are
  // not limited, as they do not recurse.
  if (v.is_structured() && depth >= json_depth::MAX_DEPTH) throw json_depth::TooDeepError();
  using T = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case T::null: out += "null"; break;
    case T::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case T::number_integer:
    case T::number_unsigned: out += v.dump(); break;
    case T::number_float: write_float(out, v.get<double>()); break;
    case T::string: write_string(out, v.get_ref<const std::string&>()); break;
    case T::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        write(out, item, depth + 1);
      }
      out.push_back(']');
      break;
    }
    case T::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ", ";
        first = false;
        write_string(out, key);
        out += ": ";
        write(out, item, depth + 1);
      }
      out.push_back('}');
      break;
    }
    // Binary and discarded values have no JSON text and are written as null.
    default: out += "null"; break;
  }
}

}  // namespace

std::string dumps(const nlohmann::ordered_json& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

}  // namespace app::pyjson
