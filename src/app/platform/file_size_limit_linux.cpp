/*
 * Reads the file size limits with getrlimit and turns them into text and error codes.
 * file_error_code picks a custom category for EFBIG while a limit is set, and that category builds
 * its message from the same text functions.
 */
#include "app/platform/file_size_limit.h"

#include <sys/resource.h>

#include <cerrno>

namespace app::platform {

std::optional<std::uint64_t> file_size_limit() {
  rlimit limit{};
  // A failed getrlimit counts as no limit.
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::optional<std::uint64_t> file_size_hard_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_max);
}

std::string limit_size_text(std::uint64_t bytes) {
  // 102400 gives "100 KB", while 1536 gives "1536 bytes".
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KB" : std::to_string(bytes) + " bytes";
}

std::string describe_file_size_limit(std::uint64_t bytes) {
  return "a limit on the size of files (" + limit_size_text(bytes) + ", ulimit -f)";
}

std::string stopped_write_text(std::uint64_t bytes) { return describe_file_size_limit(bytes) + " stopped the write"; }

namespace {

// EFBIG named as the limit that caused it; every other number as the system has it, and
// conditions matched as generic ones.
class FileSizeLimitCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file size limit"; }
  std::string message(int err) const override {
    // The limit is read again when the message is asked for, so the text shows its current size,
    // or the system's wording if it has since been lifted.
    const auto limit = file_size_limit();
    if (err != EFBIG || !limit) return std::generic_category().message(err);
    return stopped_write_text(*limit);
  }
  std::error_condition default_error_condition(int err) const noexcept override {
    return std::generic_category().default_error_condition(err);
  }
};

const std::error_category& file_size_limit_category() {
  // Error categories compare by address and codes keep a pointer to theirs, so one static instance
  // serves all.
  static const FileSizeLimitCategory category;
  return category;
}

}  // namespace

std::error_code file_error_code(int err) {
  if (err == EFBIG && file_size_limit()) return {err, file_size_limit_category()};
  return {err, std::generic_category()};
}

// 1024 gives 1, 1025 gives 2, and 0 stays 0.
std::uint64_t kilobytes(std::uint64_t bytes) { return (bytes + 1023) / 1024; }

std::string kilobytes_text(std::uint64_t bytes) { return std::to_string(kilobytes(bytes)) + " KB"; }

}  // namespace app::platform
