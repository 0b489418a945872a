#include "app/zip/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/zip/encode_pool.h"
#include "app/zip/entry_encoder.h"
#include "app/zip/output_file.h"
#include "app/zip/winzip_aes.h"
#include "app/zip/zip_directory.h"

namespace app::zip {

namespace {

constexpr unsigned kMaxDefaultThreads = 8;

int open_for_writing(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
  }
  return fd;
}

unsigned worker_count(unsigned asked) {
  const unsigned threads =
      asked != 0 ? asked : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDefaultThreads);
  // With one thread the caller does all the work; otherwise workers encode ahead of it.
  return threads > 1 ? threads : 0;
}

}  // namespace

struct ZipWriter::Impl {
  Impl(int fd, const std::filesystem::path& path, ZipWriterOptions opts)
      : file(fd, path),
        options(std::move(opts)),
        keys(options.password),
        own_encoder(options, keys),
        copy_buffer(kChunkSize),
        pool(options, keys, path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path(),
             worker_count(options.threads)) {}

  void check_usable() const {
    if (closed) throw std::logic_error("ZIP archive already closed");
    if (broken) throw std::logic_error("ZIP archive unusable after an earlier error");
  }

  void queue(std::string name, std::filesystem::path source) {
    check_usable();
    pool.push(std::move(name), std::move(source));
  }

  // Writes every queued file, in order.
  void drain() {
    while (pool.has_next()) {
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

  // Writes the next queued file: streamed by this thread when no worker took it, else copied
  // from the worker's spool.
  void write_next() {
    std::unique_ptr<Job> job = pool.take_next();
    if (job->error) std::rethrow_exception(job->error);
    if (!job->spool) {
      OpenSource src = open_source(job->name, job->source);
      stream_directly(src.info, src.read);
    } else {
      CentralEntry entry = job->entry;
      set_sizes(entry, job->result.crc, job->result.compressed, job->result.uncompressed,
                options.force_zip64);
      entry.local_offset = file.offset();
      file.write(local_header(entry, true));
      job->spool->copy_to(file, copy_buffer);
      entries.push_back(std::move(entry));
    }
    pool.release(std::move(job));
  }

  // Encodes an entry straight into the archive, then rewrites its header with CRC and sizes.
  void stream_directly(const EntryInfo& info, const ReadFunction& read) {
    CentralEntry entry = describe(info);
    entry.local_offset = file.offset();
    entry.zip64_sizes = options.force_zip64 || !info.size_hint || *info.size_hint >= kReserveZip64From;
    file.write(local_header(entry, false));
    const auto r = own_encoder.encode(
        info.size_hint, read, [this](const std::uint8_t* p, std::size_t n) { file.write(p, n); }, no_cancel);
    const bool reserved = entry.zip64_sizes;
    set_sizes(entry, r.crc, r.compressed, r.uncompressed, reserved);
    if (entry.zip64_sizes && !reserved) {
      throw std::runtime_error(info.name + ": file grew beyond 4 GiB while it was being archived");
    }
    // The header again, now with CRC and sizes: the same length, as its layout was fixed above.
    file.patch(entry.local_offset, local_header(entry, true));
    entries.push_back(std::move(entry));
  }

  void finish_archive() {
    check_usable();
    drain();
    // From here a failure leaves a half-written directory: the archive cannot be closed again.
    broken = true;
    pool.stop();
    file.write(central_directory(entries, file.offset(), options.force_zip64));
    file.sync_and_close();
    broken = false;
    closed = true;
  }

  OutputFile file;
  const ZipWriterOptions options;
  const PasswordKeys keys;
  EntryEncoder own_encoder;
  std::vector<std::uint8_t> copy_buffer;
  std::vector<CentralEntry> entries;  // written so far, in order
  bool broken = false;                // an entry failed half-way: the file is unusable
  bool closed = false;
  const std::atomic<bool> no_cancel{false};
  EncodePool pool;  // last: its workers stop before what they use goes
};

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
