/*
 * Copies one URL part out of libcurl's buffer, then frees it; after a failed read curl_free gets
 * null.
 */
#include "app/api/curl_url.h"

namespace app::api {

std::optional<std::string> url_part_of(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(url, part, &text, flags);
  std::optional<std::string> value;
  if (code == CURLUE_OK) value.emplace(text != nullptr ? text : "");
  curl_free(text);
  return value;
}

}  // namespace app::api
