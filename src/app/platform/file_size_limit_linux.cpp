#include "app/platform/file_size_limit.h"

#include <sys/resource.h>

namespace app::platform {

std::optional<std::uint64_t> file_size_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string describe_file_size_limit(std::uint64_t bytes) {
  const std::string size = bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KB" : std::to_string(bytes) + " bytes";
  return "a limit on the size of files (" + size + ", ulimit -f)";
}

std::string kilobytes_text(std::uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; }

}  // namespace app::platform
