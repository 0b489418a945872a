/*
 * Adds a unit to a quantity text or takes it off again. Both directions compare decoded code
 * points and fold case for ASCII letters only.
 */
#include "app/utils/units.h"

#include "app/utils/text.h"

namespace app::units {

namespace {

char32_t fold(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Lines both texts up at their ends: "12 kg" against "KG" starts at offset 3. A longer unit
// returns early, since the subtraction would wrap.
bool ends_with_unit(const std::u32string& value, const std::u32string& unit) {
  if (unit.size() > value.size()) return false;
  const std::size_t offset = value.size() - unit.size();
  for (std::size_t i = 0; i < unit.size(); ++i) {
    if (fold(value[offset + i]) != fold(unit[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> with_unit(const std::optional<std::string_view>& value, std::string_view unit) {
  if (!value || value->empty()) return std::nullopt;
  const std::string trimmed = text::strip(*value);
  if (trimmed.empty()) return std::nullopt;
  if (ends_with_unit(text::decode(trimmed), text::decode(unit))) return trimmed;
  return trimmed + " " + std::string(unit);
}

// One index steps over blanks, the number run, blanks, the unit and blanks again; a mismatch
// returns the value untouched, outer blanks included. " 12,5 kg " gives "12,5", while "12 KGS"
// stays whole because the S is left over.
std::string strip_unit_suffix(const std::optional<std::string_view>& value, std::string_view unit) {
  if (!value || value->empty()) return {};
  const std::u32string s = text::decode(*value);
  const std::u32string u = text::decode(unit);
  std::size_t i = 0;
  while (i < s.size() && text::is_space(s[i])) ++i;
  const std::size_t run_start = i;
  while (i < s.size() && (text::is_decimal_digit(s[i]) || s[i] == '.' || s[i] == ',')) ++i;
  const std::size_t run_end = i;
  if (run_end == run_start) return std::string(*value);
  while (i < s.size() && text::is_space(s[i])) ++i;
  if (i + u.size() > s.size()) return std::string(*value);
  for (std::size_t k = 0; k < u.size(); ++k) {
    if (fold(s[i + k]) != fold(u[k])) return std::string(*value);
  }
  i += u.size();
  while (i < s.size() && text::is_space(s[i])) ++i;
  if (i != s.size()) return std::string(*value);
  return text::encode(s.substr(run_start, run_end - run_start));
}

}  // namespace app::units
