#pragma once
// Worker threads that encode queued files ahead of the one being written, and the state they
// share with the writing thread (all of it under one mutex).
//
// Which file a worker takes: first a large file (kLargeEntry and more) anywhere in the queue,
// as long as what large files spool to disk stays within ZipWriterOptions::spool_disk (a large
// file late in the queue would otherwise be encoded alone at the end); else the first file
// nobody took within `window` files of the one being written. What a worker encoded waits for
// its turn in a spool: in memory while the archive's shared budget
// (ZipWriterOptions::spool_memory) lasts, the rest in an unnamed temporary file beside the
// archive. The writing thread takes files strictly in queue order; one nobody took yet is
// given to it to encode itself, straight into the archive.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/utils/file_io.h"
#include "app/zip/entry_encoder.h"
#include "app/zip/zip_directory.h"

namespace app::zip {

class OutputFile;

// The bytes of memory all spools of an archive may hold together.
class SpoolBudget {
 public:
  explicit SpoolBudget(std::size_t limit) : left_(limit) {}
  // Takes `n` bytes if that many are left.
  bool take(std::size_t n);
  void give_back(std::size_t n) { left_.fetch_add(n, std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> left_;
};

// An entry's stored bytes, encoded ahead of their turn.
class Spool {
 public:
  Spool(std::filesystem::path dir, SpoolBudget& budget) : dir_(std::move(dir)), budget_(budget) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void write(const std::uint8_t* data, std::size_t size);
  // Appends everything spooled to `out`, using `buffer` for the part on disk.
  void copy_to(OutputFile& out, std::vector<std::uint8_t>& buffer) const;

 private:
  void open_file();

  std::filesystem::path dir_;
  SpoolBudget& budget_;
  std::vector<std::uint8_t> memory_;
  std::size_t reserved_ = 0;  // taken from the budget
  std::optional<file_io::Fd> file_;
};

// A queued file, and what a worker made of it.
struct Job {
  std::string name;
  std::filesystem::path source;
  std::uint64_t size = 0;  // when queued; decides only the scheduling
  // Filled by the worker:
  CentralEntry entry;
  EntryEncoder::Result result;
  std::unique_ptr<Spool> spool;
  std::exception_ptr error;
  std::uint64_t disk_reserved = 0;  // of the pool's disk cap, while the job waits
};

class EncodePool {
 public:
  static constexpr std::uint64_t kLargeEntry = 4 << 20;

  // Starts `threads` workers (none for 0). `options` and `keys` must outlive the pool.
  EncodePool(const ZipWriterOptions& options, const PasswordKeys& keys,
             std::filesystem::path spool_dir, unsigned threads);
  ~EncodePool();
  EncodePool(const EncodePool&) = delete;
  EncodePool& operator=(const EncodePool&) = delete;

  void push(std::string name, std::filesystem::path source);
  // Whether queued files remain to be taken by take_next.
  bool has_next();

  // The next file in queue order, once it can be written: encoded by a worker (`spool` set,
  // or `error`), or not taken by anyone (no spool, no error): the caller encodes it.
  std::unique_ptr<Job> take_next();
  // Hands a job back after it went into the archive (frees its spool and disk reservation).
  void release(std::unique_ptr<Job> job);

  // Cancels what workers are doing and joins them.
  void stop();

 private:
  void work();
  // The index of the job a worker should take now, if any (mutex held).
  std::optional<std::size_t> pick();
  void encode(Job& job, EntryEncoder& encoder);

  const ZipWriterOptions& options_;
  const PasswordKeys& keys_;
  const std::filesystem::path spool_dir_;
  SpoolBudget memory_budget_;
  std::atomic<bool> cancel_{false};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::unique_ptr<Job>> jobs_;  // every queued file; moved out when taken
  std::vector<bool> taken_;                 // by a worker or the writer
  std::vector<bool> done_;                  // by a worker
  std::vector<std::size_t> large_;          // indexes of large jobs, in order; some taken
  std::size_t next_write_ = 0;              // first job not yet given to the writer
  std::size_t next_free_ = 0;               // no job before it is untaken
  std::size_t window_ = 0;
  std::uint64_t disk_reserved_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace app::zip
