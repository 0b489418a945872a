/*
 * Gathers small writes in a 256 KiB buffer and sends blocks of that size or more straight to the
 * descriptor. The offset advances when bytes are accepted, not when they reach the file, so it
 * already counts what is buffered. Patching and closing both flush first.
 */
#include "app/zip/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/utils/file_io.h"

namespace app::zip {

OutputFile::OutputFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {
  buffer_.reserve(kBufferSize);
}

void OutputFile::write(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  // Flushing first keeps the order: a large block bypasses the buffer and must not overtake the
  // bytes in it.
  if (buffer_.size() + size > kBufferSize) flush();
  if (size >= kBufferSize) {
    write_fully(p, size);
  } else {
    buffer_.append(p, size);
  }
  offset_ += size;
}

void OutputFile::patch(std::uint64_t at, const std::string& bytes) {
  // pwrite does not move the file position, so bytes still buffered would later be written over
  // the patch.
  flush();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      file_io::throw_system_error("cannot write " + path_.string(), errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

void OutputFile::flush() {
  if (buffer_.empty()) return;
  write_fully(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::sync_and_close() {
  flush();
  if (::fsync(fd_.get()) != 0) file_io::throw_system_error("cannot write " + path_.string(), errno);
  if (!fd_.close()) file_io::throw_system_error("cannot write " + path_.string(), errno);
}

void OutputFile::write_fully(const char* p, std::size_t size) {
  if (!file_io::write_all(fd_.get(), p, size)) file_io::throw_system_error("cannot write " + path_.string(), errno);
}

}  // namespace app::zip
