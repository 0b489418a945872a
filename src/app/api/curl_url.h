#pragma once
// libcurl's URL handle, owned, and the reading of one of its parts: what the web-service client
// and the address check both parse addresses with.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace app::api {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// The text of `part` of `url` as libcurl gives it with `flags`, or nullopt when `url` has no
// such part (an empty part present is an empty string).
std::optional<std::string> url_part_of(CURLU* url, CURLUPart part, unsigned int flags = 0);

}  // namespace app::api
