#pragma once
// One entry's stored data: its bytes LZMA-compressed (the ZIP form of an LZMA stream) and
// WinZip AES-256 encrypted, handed on in order as they are made. Also the reader of a source
// file with what the entry's record needs of it.
//
// LZMA settings: the writer's preset with a dictionary of at most ZipWriterOptions::
// dictionary_size (and no larger than the entry). An entry whose first kProbeSize bytes look
// incompressible (scans, PDFs of scans, zips, video: nearly 8 bits of entropy per byte) gets a
// cheap setting instead (4 KiB dictionary, HC3 match finder): LZMA could not shrink it anyway,
// and the cheap setting encodes it about twice as fast. The choice depends only on the bytes,
// so the archive does not depend on threads or timing.

#include <lzma.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/utils/file_io.h"
#include "app/zip/winzip_aes.h"
#include "app/zip/zip_writer.h"

namespace app::zip {

// A regular file opened for reading; its stat is taken once, at opening.
class InputFile {
 public:
  // Throws std::system_error when it cannot be opened, std::runtime_error for a non-regular file.
  explicit InputFile(const std::filesystem::path& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const struct stat& stat() const { return stat_; }
  // Up to `capacity` bytes; 0 at the end. Throws std::system_error.
  std::size_t read(char* buffer, std::size_t capacity);

 private:
  std::filesystem::path path_;
  file_io::Fd fd_;
  struct stat stat_ {};
};

// An opened source with its entry's description and a reader over it.
struct OpenSource {
  std::unique_ptr<InputFile> file;
  EntryInfo info;
  ReadFunction read;
};
OpenSource open_source(const std::string& name, const std::filesystem::path& source);

// Compresses and encrypts entries; one per thread, reused across entries.
class EntryEncoder {
 public:
  static constexpr std::size_t kProbeSize = 256 << 10;

  struct Result {
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;  // salt, verifier, encrypted LZMA data and code
    std::uint64_t uncompressed = 0;
  };
  using Sink = std::function<void(const std::uint8_t*, std::size_t)>;

  // `keys` derives the entry's AES keys (shared by all encoders of an archive).
  explicit EntryEncoder(const ZipWriterOptions& options, const PasswordKeys& keys);
  ~EntryEncoder();
  EntryEncoder(const EntryEncoder&) = delete;
  EntryEncoder& operator=(const EntryEncoder&) = delete;

  // Reads the entry through `read` and hands the stored bytes to `sink` in order. Throws
  // (also when `cancel` becomes true).
  Result encode(std::optional<std::uint64_t> size_hint, const ReadFunction& read,
                const Sink& sink, const std::atomic<bool>& cancel);

 private:
  // Starts the LZMA stream for an entry whose first bytes are `head`; returns the 9 bytes
  // that precede the stream in a ZIP entry.
  // Version (2 bytes), property size (2 bytes), LZMA1 properties (5 bytes).
  using StreamHeader = std::array<std::uint8_t, 9>;
  StreamHeader begin_stream(std::optional<std::uint64_t> size_hint,
                                         const std::uint8_t* head, std::size_t head_size);
  bool code(lzma_action action);

  const ZipWriterOptions& options_;
  const PasswordKeys& keys_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::vector<char> in_;
  std::vector<std::uint8_t> out_;
};

// Whether `data` looks incompressible: order-0 entropy of nearly 8 bits per byte.
bool looks_incompressible(const std::uint8_t* data, std::size_t size);

}  // namespace app::zip
