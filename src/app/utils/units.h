#pragma once
// Units of the package count and the gross weight of a bill.

#include <optional>
#include <string>
#include <string_view>

namespace app::units {

inline constexpr const char* CTN = "CTN";
inline constexpr const char* KG = "KG";

// Trimmed value with " " + unit appended, unless it already ends with the unit (letters
// compared without regard to case). Null, empty or blank gives nullopt.
std::optional<std::string> with_unit(const std::optional<std::string_view>& value, std::string_view unit);

// The bare number run of "<digits . ,> <unit>" (surrounding white space allowed; digits of any
// script); any other value unchanged. Null or empty gives "".
std::string strip_unit_suffix(const std::optional<std::string_view>& value, std::string_view unit);

}  // namespace app::units
