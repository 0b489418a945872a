#pragma once
// The archive file, written front to back through a buffer, with in-place patches of what
// was written.

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/utils/file_io.h"

namespace app::zip {

class OutputFile {
 public:
  // Takes ownership of `fd`; `path` names it in error messages.
  OutputFile(int fd, std::filesystem::path path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::uint64_t offset() const { return offset_; }

  // Throw std::system_error.
  void write(const void* data, std::size_t size);
  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
  // Overwrites bytes already written at `at`.
  void patch(std::uint64_t at, const std::string& bytes);
  void flush();
  // Flushes to the disk and closes; errors of either are reported.
  void sync_and_close();

 private:
  static constexpr std::size_t kBufferSize = 256 << 10;

  void write_fully(const char* p, std::size_t size);

  file_io::Fd fd_;
  std::filesystem::path path_;
  std::string buffer_;
  std::uint64_t offset_ = 0;
};

}  // namespace app::zip
