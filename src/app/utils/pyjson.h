#pragma once
// JSON text in Python's default json.dumps form: separators ", " and ": ", non-ASCII
// characters and DEL escaped as lower-case \uXXXX (astral characters as surrogate pairs),
// floats in the form of Python's repr (shortest round-trip digits). Stored JSON written here
// reads the same anywhere.

#include <string>

#include <nlohmann/json.hpp>

namespace app::pyjson {

// Throws json_depth::TooDeepError for a value nested more than json_depth::MAX_DEPTH levels.
std::string dumps(const nlohmann::ordered_json& value);

// A finite float as Python's repr() and str() write it: the shortest digits that read back as
// the same double, "1500.0", "0.1", "1e+16", "1.5e-05", "-0.0".
std::string float_repr(double d);

}  // namespace app::pyjson
