#pragma once
// JSON text in Python's default json.dumps form: separators ", " and ": ", non-ASCII
// characters and DEL escaped as lower-case \uXXXX (astral characters as surrogate pairs),
// floats in the form of Python's repr (shortest round-trip digits). Stored JSON written here
// reads the same anywhere.

#include <string>

#include <nlohmann/json.hpp>

namespace app::pyjson {

std::string dumps(const nlohmann::ordered_json& value);

}  // namespace app::pyjson
