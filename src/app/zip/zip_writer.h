#pragma once
// A streaming ZIP writer whose every entry is LZMA-compressed and WinZip AES-256 encrypted.
//
// Format: PKWARE ZIP. Each entry has method 99 with the WinZip AES extra field 0x9901 (vendor
// "AE", strength 3, real method 14 = LZMA); its data is the LZMA stream of the ZIP format
// (2 version bytes, 2-byte property size 5, the 5 property bytes, a raw LZMA1 stream ending in
// an end marker: general-purpose bit 1) encrypted as in winzip_aes.h. AE-1 (with CRC-32) is
// used, except AE-2 (CRC 0) for entries under 20 bytes, whose CRC would leak their content.
// Names are UTF-8 with bit 11 when not plain ASCII; times are local DOS times. No data
// descriptors: an entry streamed into the archive gets its CRC and sizes patched into its local
// header afterwards, one encoded ahead (below) is written with them. ZIP64 records are written
// where a size, an offset or the entry count needs them.
//
// Memory stays flat: data is read, compressed, encrypted and written in chunks of at most
// kChunkSize, whatever the sizes of the files; with the default options an archive needs
// well under 64 MiB.
//
// Files given to add_file are encoded by worker threads (encode_pool.h), each entry on its
// own, ahead of the one being written; the entry whose turn it is and nobody took yet is
// streamed by the calling thread straight into the archive. The archive's content and order
// do not depend on the number of threads (only the random salts differ between runs).
//
// Parts: entry_encoder (LZMA + AES of one entry), encode_pool (the workers and their shared
// state), zip_directory (headers, central directory, end records), output_file.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::zip {

struct ZipWriterOptions {
  // Applied to every entry as its UTF-8 bytes, exactly as given. Must not be empty.
  std::string password;
  // liblzma preset level 0..9 (match finder, mode); its dictionary is capped below.
  std::uint32_t lzma_preset = 1;
  // The largest LZMA dictionary; an entry smaller than it gets one of its own size.
  std::uint32_t dictionary_size = 256 << 10;
  // Threads encoding entries: 0 means one per processor (at most 8), 1 none besides the
  // caller's.
  unsigned threads = 0;
  // Encoded entries waiting for their turn: bytes held in memory, all threads together
  // (beyond it they wait in temporary files beside the archive) ...
  std::size_t spool_memory = 8 << 20;
  // ... and bytes that large entries taken far ahead of their turn may occupy on disk.
  std::uint64_t spool_disk = std::uint64_t{1} << 30;
  // Writes ZIP64 records for every entry and the end of the archive even where the sizes do
  // not need them (tests of the ZIP64 layout without writing 4 GiB).
  bool force_zip64 = false;
  // Called after each entry has gone into the archive, with the number of entries written so
  // far, on the thread that called add() or close(). Optional; what it throws aborts the archive.
  std::function<void(std::size_t entries_written)> on_entry_written;
};

// What the writer needs to know of one entry besides its bytes.
struct EntryInfo {
  std::string name;         // UTF-8 with "/" between levels; not empty, at most 65535 bytes
  std::time_t mtime = 0;    // stored as local DOS time; must lie within 1980..2107
  std::uint32_t unix_mode = 0100644;
  // The expected number of bytes: bounds the LZMA dictionary of small entries and decides
  // whether the local header reserves room for 64-bit sizes. Unknown: reserve when needed
  // cannot be known, so ZIP64 room is always reserved.
  std::optional<std::uint64_t> size_hint;
};

// Fills `buffer` with up to `capacity` bytes and returns how many; 0 means the end.
// Throws to abort the entry (and the archive).
using ReadFunction = std::function<std::size_t(char* buffer, std::size_t capacity)>;

class ZipWriter {
 public:
  static constexpr std::size_t kChunkSize = 256 << 10;

  // Creates or truncates the file at `path`. Throws std::system_error.
  ZipWriter(const std::filesystem::path& path, ZipWriterOptions options);
  // Writes into an already open file descriptor (which it owns from now on); `path` names it
  // in error messages.
  ZipWriter(int fd, const std::filesystem::path& path, ZipWriterOptions options);
  // Closes the descriptor. An archive not close()d is incomplete and must be discarded.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Streams one entry from `read` (after every file queued before it). Throws
  // std::runtime_error (std::system_error for I/O) for a bad name or time, a read or write
  // failure; the archive is unusable afterwards.
  void add(const EntryInfo& info, const ReadFunction& read);

  // Queues the regular file at `source` under `name`, with its modification time and mode as
  // they are when it is read. Its errors (those of add) come from close() or a later add().
  void add_file(std::string_view name, const std::filesystem::path& source);

  // Writes the queued files, the central directory and the end records, flushes the file to
  // disk and closes it. Throws as add() does.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The DOS date (high 16 bits) and time (low 16 bits) of `t` in local time, seconds halved.
// Throws std::runtime_error for a time before 1980 or after 2107, which a ZIP cannot hold.
std::uint32_t dos_date_time(std::time_t t);

}  // namespace app::zip
