#include "app/zip/zip_writer.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "app/utils/file_io.h"
#include "app/zip/winzip_aes.h"

namespace app::zip {

namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;

constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint16_t kMethodLzma = 14;
constexpr std::uint16_t kVersionNeeded = 63;             // LZMA (6.3) covers AES and ZIP64
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 63;  // Unix, 6.3
constexpr std::uint16_t kFlagEncrypted = 1 << 0;
constexpr std::uint16_t kFlagLzmaEndMarker = 1 << 1;
constexpr std::uint16_t kFlagUtf8 = 1 << 11;

constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::uint16_t kExtraAes = 0x9901;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLocalZip64ExtraSize = 4 + 16;
constexpr std::size_t kAesExtraSize = 4 + 7;
constexpr std::size_t kLzmaPropsSize = 5;  // LZMA1: lc/lp/pb byte and 32-bit dictionary size

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFFu;
// Entries expected to reach this size reserve 64-bit sizes in their local header: LZMA output
// may come out somewhat larger than its input, and that must still fit once known.
constexpr std::uint64_t kReserveZip64From = kMax32 / 2;
// Below this size the CRC-32 would give the content away: AE-2 stores none.
constexpr std::uint64_t kAe2Below = 20;

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

[[noreturn]] void throw_errno(const std::string& what, int err) {
  throw std::system_error(err, std::generic_category(), what);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// A file written front to back through a buffer, with in-place patches of what was written.
class OutputFile {
 public:
  OutputFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {
    buffer_.reserve(kBufferSize);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::uint64_t offset() const { return offset_; }

  void write(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    if (buffer_.size() + size > kBufferSize) flush();
    if (size >= kBufferSize) {
      write_fully(p, size);
    } else {
      buffer_.append(p, size);
    }
    offset_ += size;
  }
  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }

  // Overwrites bytes already written at `at`.
  void patch(std::uint64_t at, const std::string& bytes) {
    flush();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(at + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_errno("cannot write " + path_.string(), errno);
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void flush() {
    if (buffer_.empty()) return;
    write_fully(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  // Flushes to the disk and closes; errors of either are reported.
  void sync_and_close() {
    flush();
    if (::fsync(fd_.get()) != 0) throw_errno("cannot write " + path_.string(), errno);
    if (!fd_.close()) throw_errno("cannot write " + path_.string(), errno);
  }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;

  void write_fully(const char* p, std::size_t size) {
    if (!file_io::write_all(fd_.get(), p, size)) throw_errno("cannot write " + path_.string(), errno);
  }

  file_io::Fd fd_;
  std::filesystem::path path_;
  std::string buffer_;
  std::uint64_t offset_ = 0;
};

// What the central directory needs to know of a written entry.
struct CentralEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint32_t dos_time = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_offset = 0;
  std::uint32_t unix_mode = 0;
  std::uint16_t aes_version = 1;
  bool zip64_sizes = false;  // sizes live in the ZIP64 extra field (local and central)
};

std::string aes_extra(std::uint16_t aes_version) {
  std::string out;
  put16(out, kExtraAes);
  put16(out, 7);
  put16(out, aes_version);
  out += "AE";
  out.push_back(static_cast<char>(WinZipAesEncryptor::kStrength));
  put16(out, kMethodLzma);
  return out;
}

class LzmaStream {
 public:
  LzmaStream() = default;
  ~LzmaStream() { lzma_end(&stream_); }
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;

  // Starts a new raw LZMA1 stream (with end marker) and returns the 9-byte header that
  // precedes it in a ZIP entry.
  std::string begin(std::uint32_t preset, std::optional<std::uint64_t> size_hint) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, preset)) throw std::runtime_error("bad LZMA preset");
    if (size_hint) {
      // A dictionary larger than the whole input buys nothing and costs memory and time.
      const std::uint64_t wanted = std::max<std::uint64_t>(*size_hint, LZMA_DICT_SIZE_MIN);
      options.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, options.dict_size));
    }
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    check(lzma_raw_encoder(&stream_, filters));
    std::uint8_t props[kLzmaPropsSize] = {};
    check(lzma_properties_encode(filters, props));
    std::string header;
    header.push_back(static_cast<char>(LZMA_VERSION_MAJOR));
    header.push_back(static_cast<char>(LZMA_VERSION_MINOR));
    put16(header, kLzmaPropsSize);
    header.append(reinterpret_cast<const char*>(props), sizeof props);
    return header;
  }

  lzma_stream& raw() { return stream_; }

  // Runs the encoder; returns true at the end of the stream.
  bool code(lzma_action action) {
    const lzma_ret ret = lzma_code(&stream_, action);
    if (ret == LZMA_STREAM_END) return true;
    check(ret);
    return false;
  }

 private:
  static void check(lzma_ret ret) {
    switch (ret) {
      case LZMA_OK: return;
      case LZMA_MEM_ERROR: throw std::runtime_error("LZMA compression: out of memory");
      case LZMA_OPTIONS_ERROR: throw std::runtime_error("LZMA compression: unsupported options");
      default: throw std::runtime_error("LZMA compression failed (" + std::to_string(ret) + ")");
    }
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
};

int open_for_writing(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw_errno("cannot create " + path.string(), errno);
  return fd;
}

class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_.get() < 0) throw_errno("cannot read " + path.string(), errno);
    if (::fstat(fd_.get(), &stat_) != 0) throw_errno("cannot read " + path.string(), errno);
    if (!S_ISREG(stat_.st_mode)) throw std::runtime_error("not a regular file: " + path.string());
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const struct stat& stat() const { return stat_; }

  std::size_t read(char* buffer, std::size_t capacity) {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw_errno("cannot read " + path_.string(), errno);
    }
  }

 private:
  std::filesystem::path path_;
  file_io::Fd fd_;
  struct stat stat_ {};
};

}  // namespace

std::uint32_t dos_date_time(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) throw std::runtime_error("invalid modification time");
  const int year = tm.tm_year + 1900;
  if (year < 1980) throw std::runtime_error("a modification time before 1980 cannot be stored in a ZIP archive");
  if (year > 2107) throw std::runtime_error("a modification time after 2107 cannot be stored in a ZIP archive");
  const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  const std::uint32_t time = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | time;
}

namespace {

// Compresses and encrypts one entry's data; one per thread, reused across entries.
class EntryEncoder {
 public:
  struct Result {
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;  // salt, verifier, encrypted LZMA data and code
    std::uint64_t uncompressed = 0;
  };
  using Sink = std::function<void(const std::uint8_t*, std::size_t)>;

  EntryEncoder() : in_(ZipWriter::kChunkSize), out_(ZipWriter::kChunkSize) {}

  // Reads the entry through `read` and hands the stored bytes to `sink` in order. Throws
  // (also when `cancel` becomes true).
  Result encode(const ZipWriterOptions& options, std::optional<std::uint64_t> size_hint,
                const ReadFunction& read, const Sink& sink, const std::atomic<bool>& cancel) {
    Result result;
    WinZipAesEncryptor aes(options.password);
    sink(aes.salt().data(), aes.salt().size());
    sink(aes.verifier().data(), aes.verifier().size());
    result.compressed = WinZipAesEncryptor::kSaltSize + WinZipAesEncryptor::kVerifierSize;

    lzma_stream& z = lzma_.raw();
    const std::string lzma_header = lzma_.begin(options.lzma_preset, size_hint);
    std::copy(lzma_header.begin(), lzma_header.end(), out_.begin());
    z.next_out = out_.data() + lzma_header.size();
    z.avail_out = out_.size() - lzma_header.size();
    const auto emit = [&] {
      const std::size_t n = out_.size() - z.avail_out;
      aes.encrypt(out_.data(), n);
      sink(out_.data(), n);
      result.compressed += n;
      z.next_out = out_.data();
      z.avail_out = out_.size();
    };

    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
      if (cancel.load(std::memory_order_relaxed)) throw std::runtime_error("cancelled");
      const std::size_t n = read(in_.data(), in_.size());
      if (n == 0) break;
      if (n > in_.size()) throw std::logic_error("read function overran its buffer");
      crc = crc32(crc, reinterpret_cast<const Bytef*>(in_.data()), static_cast<uInt>(n));
      result.uncompressed += n;
      z.next_in = reinterpret_cast<const std::uint8_t*>(in_.data());
      z.avail_in = n;
      while (z.avail_in > 0) {
        lzma_.code(LZMA_RUN);
        if (z.avail_out == 0) emit();
      }
    }
    for (;;) {
      const bool end = lzma_.code(LZMA_FINISH);
      if (end || z.avail_out == 0) emit();
      if (end) break;
    }
    const auto mac = aes.finish();
    sink(mac.data(), mac.size());
    result.compressed += mac.size();
    result.crc = static_cast<std::uint32_t>(crc);
    return result;
  }

 private:
  LzmaStream lzma_;
  std::vector<char> in_;
  std::vector<std::uint8_t> out_;
};

// An entry's stored bytes, encoded ahead of their turn: in memory up to kMemoryLimit, the
// rest in an unnamed temporary file.
class Spool {
 public:
  static constexpr std::size_t kMemoryLimit = 1 << 20;

  explicit Spool(std::filesystem::path dir) : dir_(std::move(dir)) {}
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void write(const std::uint8_t* data, std::size_t size) {
    if (!file_ && memory_.size() + size <= kMemoryLimit) {
      memory_.append(reinterpret_cast<const char*>(data), size);
      return;
    }
    if (!file_) open_file();
    if (!file_io::write_all(file_->get(), data, size)) {
      throw_errno("cannot write temporary file in " + dir_.string(), errno);
    }
  }

  void copy_to(OutputFile& out, std::vector<std::uint8_t>& buffer) const {
    out.write(memory_.data(), memory_.size());
    if (!file_) return;
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(file_->get(), buffer.data(), buffer.size(), at);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_errno("cannot read temporary file in " + dir_.string(), errno);
      }
      if (n == 0) break;
      out.write(buffer.data(), static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  void open_file() {
    std::string pattern = (dir_ / ".zip-spool-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw_errno("cannot create a temporary file in " + dir_.string(), errno);
    file_.emplace(fd);
    ::unlink(pattern.c_str());  // gone with the descriptor, whatever happens
  }

  std::filesystem::path dir_;
  std::string memory_;
  std::optional<file_io::Fd> file_;  // once the spool outgrows memory
};

// A file queued by add_file, and what a worker made of it.
struct Job {
  std::string name;
  std::filesystem::path source;
  enum class State { Queued, Working, Done } state = State::Queued;
  // Filled by the worker:
  CentralEntry entry;
  EntryEncoder::Result result;
  std::unique_ptr<Spool> spool;
  std::exception_ptr error;
};

void check_name(const std::string& name) {
  if (name.empty() || name.size() > kMax16) throw std::runtime_error("invalid entry name length: " + name);
  if (!is_valid_utf8(name)) throw std::runtime_error("file name is not valid UTF-8: " + name);
}

// The central-directory record of an entry about to be written, all but sizes and offset.
CentralEntry describe(const EntryInfo& info) {
  check_name(info.name);
  CentralEntry entry;
  entry.name = info.name;
  try {
    entry.dos_time = dos_date_time(info.mtime);
  } catch (const std::exception& e) {
    throw std::runtime_error(info.name + ": " + e.what());
  }
  entry.flags = kFlagEncrypted | kFlagLzmaEndMarker;
  if (std::any_of(info.name.begin(), info.name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    entry.flags |= kFlagUtf8;
  }
  entry.unix_mode = info.unix_mode;
  entry.aes_version = (info.size_hint && *info.size_hint < kAe2Below) ? 2 : 1;
  return entry;
}

// Local header of `e`; with `sizes_known` false, CRC and sizes are placeholders patched later.
std::string local_header(const CentralEntry& e, bool sizes_known) {
  std::string header;
  put32(header, kLocalHeaderSig);
  put16(header, kVersionNeeded);
  put16(header, e.flags);
  put16(header, kMethodAes);
  put16(header, static_cast<std::uint16_t>(e.dos_time & 0xFFFF));
  put16(header, static_cast<std::uint16_t>(e.dos_time >> 16));
  put32(header, sizes_known ? e.crc : 0);
  const auto size32 = [&](std::uint64_t v) {
    return e.zip64_sizes ? kMax32 : (sizes_known ? static_cast<std::uint32_t>(v) : 0);
  };
  put32(header, size32(e.compressed_size));
  put32(header, size32(e.uncompressed_size));
  put16(header, static_cast<std::uint16_t>(e.name.size()));
  put16(header, static_cast<std::uint16_t>((e.zip64_sizes ? kLocalZip64ExtraSize : 0) + kAesExtraSize));
  header += e.name;
  if (e.zip64_sizes) {
    put16(header, kExtraZip64);
    put16(header, 16);
    put64(header, sizes_known ? e.uncompressed_size : 0);
    put64(header, sizes_known ? e.compressed_size : 0);
  }
  header += aes_extra(e.aes_version);
  return header;
}

// Opens `source`, describes it and returns a reader over it.
struct OpenSource {
  std::unique_ptr<InputFile> file;
  EntryInfo info;
  ReadFunction read;
};

OpenSource open_source(const std::string& name, const std::filesystem::path& source) {
  OpenSource s;
  s.file = std::make_unique<InputFile>(source);
  s.info.name = name;
  s.info.mtime = s.file->stat().st_mtime;
  s.info.unix_mode = static_cast<std::uint32_t>(s.file->stat().st_mode);
  s.info.size_hint = static_cast<std::uint64_t>(s.file->stat().st_size);
  InputFile* f = s.file.get();
  s.read = [f](char* buffer, std::size_t capacity) { return f->read(buffer, capacity); };
  return s;
}

}  // namespace

struct ZipWriter::Impl {
  Impl(int fd, const std::filesystem::path& path, ZipWriterOptions opts)
      : file(fd, path), options(std::move(opts)), copy_buffer(kChunkSize) {
    spool_dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    // With one thread the caller does all the work; otherwise workers encode ahead of it.
    if (threads > 1) {
      // Entries take very different times; a deep window keeps workers busy while the writer
      // waits on a long one. What waits is bounded by Spool::kMemoryLimit each, then disk.
      window = 8 * threads;
      try {
        for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
      } catch (...) {
        stop_workers();
        throw;
      }
    }
  }

  ~Impl() { stop_workers(); }

  void stop_workers() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    cancel = true;
    wake.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
  }

  void check_usable() const {
    if (closed) throw std::logic_error("ZIP archive already closed");
    if (broken) throw std::logic_error("ZIP archive unusable after an earlier error");
  }

  void queue(const std::string& name, const std::filesystem::path& source) {
    check_usable();
    auto job = std::make_unique<Job>();
    job->name = name;
    job->source = source;
    {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
    }
    wake.notify_all();
  }

  // Writes every queued job, in order.
  void drain() {
    while (next_write < jobs_size()) {
      broken = true;
      write_next();
      broken = false;
      entry_written();
    }
  }

  void add_streamed(const EntryInfo& info, const ReadFunction& read) {
    check_usable();
    drain();
    broken = true;
    stream_directly(info, read);
    broken = false;
    entry_written();
  }

  void entry_written() {
    if (options.on_entry_written) options.on_entry_written(entries.size());
  }

  void finish_archive();

  std::size_t jobs_size() {
    std::lock_guard lock(mutex);
    return jobs.size();
  }

  // Worker thread: encodes queued jobs into spools, at most `window` ahead of the writer.
  void work() {
    EntryEncoder encoder;
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || (next_claim < jobs.size() && next_claim < next_write + window); });
        if (stopping) return;
        job = jobs[next_claim++].get();
        job->state = Job::State::Working;
      }
      try {
        OpenSource src = open_source(job->name, job->source);
        job->entry = describe(src.info);
        job->spool = std::make_unique<Spool>(spool_dir);
        Spool* spool = job->spool.get();
        job->result = encoder.encode(options, src.info.size_hint, src.read,
                                     [spool](const std::uint8_t* p, std::size_t n) { spool->write(p, n); }, cancel);
      } catch (...) {
        job->error = std::current_exception();
        job->spool.reset();
      }
      {
        std::lock_guard lock(mutex);
        job->state = Job::State::Done;
      }
      wake.notify_all();
    }
  }

  // Writes the job at next_write: streamed by this thread when no worker took it yet, else
  // copied from the worker's spool once it is done.
  void write_next() {
    Job* job = nullptr;
    bool mine = false;
    {
      std::unique_lock lock(mutex);
      job = jobs[next_write].get();
      if (next_claim == next_write) {
        ++next_claim;
        job->state = Job::State::Working;
        mine = true;
      } else {
        wake.wait(lock, [&] { return job->state == Job::State::Done; });
      }
    }
    if (mine) {
      OpenSource src = open_source(job->name, job->source);
      stream_directly(src.info, src.read);
    } else {
      if (job->error) std::rethrow_exception(job->error);
      CentralEntry entry = job->entry;
      entry.crc = entry.aes_version == 1 ? job->result.crc : 0;
      entry.compressed_size = job->result.compressed;
      entry.uncompressed_size = job->result.uncompressed;
      entry.zip64_sizes = options.force_zip64 || entry.compressed_size >= kMax32 || entry.uncompressed_size >= kMax32;
      entry.local_offset = file.offset();
      file.write(local_header(entry, true));
      job->spool->copy_to(file, copy_buffer);
      entries.push_back(std::move(entry));
    }
    {
      std::lock_guard lock(mutex);
      jobs[next_write].reset();  // frees the spool
      ++next_write;
    }
    wake.notify_all();
  }

  // Encodes an entry straight into the archive, then patches CRC and sizes into its header.
  void stream_directly(const EntryInfo& info, const ReadFunction& read) {
    CentralEntry entry = describe(info);
    entry.local_offset = file.offset();
    entry.zip64_sizes = options.force_zip64 || !info.size_hint || *info.size_hint >= kReserveZip64From;
    file.write(local_header(entry, false));
    const auto r = own_encoder.encode(
        options, info.size_hint, read, [this](const std::uint8_t* p, std::size_t n) { file.write(p, n); }, no_cancel);
    entry.crc = entry.aes_version == 1 ? r.crc : 0;
    entry.compressed_size = r.compressed;
    entry.uncompressed_size = r.uncompressed;
    if (!entry.zip64_sizes && (r.compressed >= kMax32 || r.uncompressed >= kMax32)) {
      throw std::runtime_error(info.name + ": file grew beyond 4 GiB while it was being archived");
    }
    std::string patch;
    put32(patch, entry.crc);
    put32(patch, entry.zip64_sizes ? kMax32 : static_cast<std::uint32_t>(r.compressed));
    put32(patch, entry.zip64_sizes ? kMax32 : static_cast<std::uint32_t>(r.uncompressed));
    file.patch(entry.local_offset + 14, patch);
    if (entry.zip64_sizes) {
      std::string sizes;
      put64(sizes, r.uncompressed);
      put64(sizes, r.compressed);
      file.patch(entry.local_offset + kLocalHeaderSize + info.name.size() + 4, sizes);
    }
    entries.push_back(std::move(entry));
  }

  OutputFile file;
  ZipWriterOptions options;
  std::filesystem::path spool_dir;
  EntryEncoder own_encoder;
  std::vector<std::uint8_t> copy_buffer;
  std::vector<CentralEntry> entries;  // written so far, in order
  bool broken = false;                // an entry failed half-way: the file is unusable
  bool closed = false;
  const std::atomic<bool> no_cancel{false};

  // Shared with the workers, under `mutex`.
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::unique_ptr<Job>> jobs;  // every queued file; reset once written
  std::size_t next_claim = 0;              // first job nobody has taken
  std::size_t next_write = 0;              // first job not yet in the archive
  std::size_t window = 0;
  bool stopping = false;
  std::atomic<bool> cancel{false};
  std::vector<std::thread> workers;
};

void ZipWriter::Impl::finish_archive() {
  check_usable();
  drain();
  // From here a failure leaves a half-written directory: the archive cannot be closed again.
  broken = true;
  stop_workers();
  const bool force = options.force_zip64;
  const std::uint64_t cd_offset = file.offset();
  for (const CentralEntry& e : entries) {
    const bool offset64 = force || e.local_offset >= kMax32;
    std::string extra64;
    if (e.zip64_sizes) {
      put64(extra64, e.uncompressed_size);
      put64(extra64, e.compressed_size);
    }
    if (offset64) put64(extra64, e.local_offset);
    std::string extra;
    if (!extra64.empty()) {
      put16(extra, kExtraZip64);
      put16(extra, static_cast<std::uint16_t>(extra64.size()));
      extra += extra64;
    }
    extra += aes_extra(e.aes_version);

    std::string h;
    put32(h, kCentralHeaderSig);
    put16(h, kVersionMadeBy);
    put16(h, kVersionNeeded);
    put16(h, e.flags);
    put16(h, kMethodAes);
    put16(h, static_cast<std::uint16_t>(e.dos_time & 0xFFFF));
    put16(h, static_cast<std::uint16_t>(e.dos_time >> 16));
    put32(h, e.crc);
    put32(h, e.zip64_sizes ? kMax32 : static_cast<std::uint32_t>(e.compressed_size));
    put32(h, e.zip64_sizes ? kMax32 : static_cast<std::uint32_t>(e.uncompressed_size));
    put16(h, static_cast<std::uint16_t>(e.name.size()));
    put16(h, static_cast<std::uint16_t>(extra.size()));
    put16(h, 0);  // comment
    put16(h, 0);  // disk
    put16(h, 0);  // internal attributes
    put32(h, e.unix_mode << 16);
    put32(h, offset64 ? kMax32 : static_cast<std::uint32_t>(e.local_offset));
    h += e.name;
    h += extra;
    file.write(h);
  }
  const std::uint64_t cd_size = file.offset() - cd_offset;
  const std::uint64_t count = entries.size();
  const bool end64 = force || count >= kMax16 || cd_size >= kMax32 || cd_offset >= kMax32;

  std::string end;
  if (end64) {
    const std::uint64_t end64_offset = file.offset();
    put32(end, kEnd64Sig);
    put64(end, 44);  // size of the rest of this record
    put16(end, kVersionMadeBy);
    put16(end, kVersionNeeded);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_offset);
    put32(end, kEnd64LocatorSig);
    put32(end, 0);
    put64(end, end64_offset);
    put32(end, 1);
  }
  put32(end, kEndSig);
  put16(end, 0);
  put16(end, 0);
  put16(end, end64 ? kMax16 : static_cast<std::uint16_t>(count));
  put16(end, end64 ? kMax16 : static_cast<std::uint16_t>(count));
  put32(end, end64 ? kMax32 : static_cast<std::uint32_t>(cd_size));
  put32(end, end64 ? kMax32 : static_cast<std::uint32_t>(cd_offset));
  put16(end, 0);  // comment
  file.write(end);
  file.sync_and_close();
  broken = false;
  closed = true;
}

ZipWriter::ZipWriter(const std::filesystem::path& path, ZipWriterOptions options)
    : ZipWriter(open_for_writing(path), path, std::move(options)) {}

ZipWriter::ZipWriter(int fd, const std::filesystem::path& path, ZipWriterOptions options) {
  if (options.password.empty()) {
    ::close(fd);
    throw std::invalid_argument("a ZIP password must not be empty");
  }
  impl_ = std::make_unique<Impl>(fd, path, std::move(options));
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::add(const EntryInfo& info, const ReadFunction& read) { impl_->add_streamed(info, read); }

void ZipWriter::add_file(std::string_view name, const std::filesystem::path& source) {
  impl_->queue(std::string(name), source);
}

void ZipWriter::close() { impl_->finish_archive(); }

}  // namespace app::zip
