#include "app/db/database_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/file_size_limit.h"
#include "app/utils/file_io.h"

namespace app::database {

namespace {

std::uint32_t read_u32_be(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint32_t read_u32_le(const unsigned char* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[0]};
}

// Whether `n` bytes at `offset` of `fd` were read whole into `out`.
bool read_at(int fd, void* out, std::size_t n, std::uint64_t offset) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The log's running checksum over `bytes` (a multiple of 8), its words read big-endian or
// little-endian as the log's header says.
void add_checksum(const unsigned char* bytes, std::size_t n, bool big_endian, std::array<std::uint32_t, 2>& sum) {
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint32_t a = big_endian ? read_u32_be(bytes + i) : read_u32_le(bytes + i);
    const std::uint32_t b = big_endian ? read_u32_be(bytes + i + 4) : read_u32_le(bytes + i + 4);
    sum[0] += a + sum[1];
    sum[1] += b + sum[0];
  }
}

}  // namespace

std::uint64_t file_size_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint32_t page_size_of(const std::filesystem::path& path) {
  const file_io::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  unsigned char header[18] = {};
  if (fd.get() < 0 || !read_at(fd.get(), header, sizeof header, 0) || std::memcmp(header, "SQLite format 3", 16) != 0) {
    return 4096;
  }
  const std::uint32_t size = (header[16] << 8) | header[17];
  if (size == 1) return 65536;
  return size >= 512 && (size & (size - 1)) == 0 ? size : 4096;  // a damaged header: SQLite refuses it later
}

std::optional<std::uint64_t> size_after_log_copy(const std::filesystem::path& log) {
  const file_io::Fd fd(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  unsigned char header[kWalHeader] = {};
  if (fd.get() < 0 || !read_at(fd.get(), header, sizeof header, 0)) return std::nullopt;
  const std::uint32_t magic = read_u32_be(header);
  if ((magic & ~1u) != 0x377f0682u) return std::nullopt;
  const bool big_endian = (magic & 1u) != 0;
  const std::uint32_t page = read_u32_be(header + 8);
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return std::nullopt;
  std::array<std::uint32_t, 2> sum{};
  add_checksum(header, 24, big_endian, sum);
  if (sum[0] != read_u32_be(header + 24) || sum[1] != read_u32_be(header + 28)) return std::nullopt;

  std::optional<std::uint64_t> pages;
  std::vector<unsigned char> frame(kWalFrameHeader + page);
  for (std::uint64_t offset = kWalHeader; read_at(fd.get(), frame.data(), frame.size(), offset);
       offset += frame.size()) {
    // A frame is the log's while it carries the header's salts and continues its checksum.
    if (read_u32_be(frame.data()) == 0 || std::memcmp(frame.data() + 8, header + 16, 8) != 0) break;
    add_checksum(frame.data(), 8, big_endian, sum);
    add_checksum(frame.data() + kWalFrameHeader, page, big_endian, sum);
    if (sum[0] != read_u32_be(frame.data() + 16) || sum[1] != read_u32_be(frame.data() + 20)) break;
    if (const std::uint32_t commit = read_u32_be(frame.data() + 4); commit != 0) pages = commit;
  }
  if (!pages) return std::nullopt;
  return *pages * std::uint64_t{page};
}

bool stopped_by_file_size_limit(sqlite3* db, int rc) {
  const int primary = rc & 0xff;
  if (db == nullptr || (primary != SQLITE_IOERR && primary != SQLITE_FULL)) return false;
  const auto limit = platform::file_size_limit();
  if (!limit) return false;
  if (sqlite3_system_errno(db) == EFBIG) return true;
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0') return false;
  const std::string main(file);
  const std::uint64_t write = kWalFrameHeader + page_size_of(main);
  for (const std::string& name : {main, main + "-wal", main + "-journal"}) {
    if (file_size_of(name) + write > *limit) return true;
  }
  return false;
}

}  // namespace app::database
