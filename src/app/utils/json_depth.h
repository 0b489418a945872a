#pragma once
// Nesting bounds for JSON that comes from outside the program or from storage. nlohmann's
// parser is iterative, but copying, comparing and dumping a value recurse once per level, so a
// value nested a hundred thousand levels deep overflows the stack. Text is therefore measured
// before it is parsed (a linear scan, no recursion), and walks over values carry a depth.
//
// MAX_DEPTH is far beyond any real reply, setting or layout (they nest three or four levels).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app::json_depth {

inline constexpr std::size_t MAX_DEPTH = 256;

// JSON nested deeper than MAX_DEPTH.
class TooDeepError : public std::runtime_error {
 public:
  TooDeepError();
};

// True when no array or object of the JSON text is nested more than `limit` levels deep (a
// top-level array counts as level 1; brackets inside strings do not count). Stops at the first
// level beyond `limit`. It does not check that the text is JSON.
bool within(std::string_view text, std::size_t limit = MAX_DEPTH);

// nlohmann's parse without exceptions (a discarded value for text that is not JSON), after the
// depth check. Throws TooDeepError for text nested deeper than MAX_DEPTH; nothing is parsed then.
nlohmann::ordered_json parse(std::string_view text);

// The same for a stored value: text nested too deep gives a discarded value, like any other
// text that cannot be read.
nlohmann::ordered_json parse_or_discard(std::string_view text);

}  // namespace app::json_depth
