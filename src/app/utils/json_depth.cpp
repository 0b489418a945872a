/*
 * Measures how deeply JSON text nests with one linear scan, and hands text to nlohmann only after
 * it has passed. The two parsing functions differ in how they report excess depth: one throws, the
 * other returns a discarded value.
 */
#include "app/utils/json_depth.h"

namespace app::json_depth {

TooDeepError::TooDeepError()
    : std::runtime_error("JSON nested more than " + std::to_string(MAX_DEPTH) + " levels deep") {}

bool within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // A stray closer leaves the count at 0 instead of wrapping the unsigned value.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

nlohmann::ordered_json parse(std::string_view text) {
  if (!within(text)) throw TooDeepError();
  return nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
}

nlohmann::ordered_json parse_or_discard(std::string_view text) {
  if (!within(text)) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  return parse(text);
}

}  // namespace app::json_depth
