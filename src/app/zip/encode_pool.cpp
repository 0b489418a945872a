/*
 * Encodes queued files on worker threads while the writer collects them in queue order. A job is
 * claimed by index under the mutex, encoded into its spool with the mutex free, then flagged done
 * for the writer waiting on it. Handing a job out moves the window forward, and releasing it
 * returns its disk reservation, so both wake the workers.
 */
#include "app/zip/encode_pool.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/utils/file_io.h"
#include "app/zip/output_file.h"

namespace app::zip {

namespace {


// What a large entry may take on disk: LZMA output of incompressible data comes out a little
// larger than its input.
std::uint64_t disk_needed(std::uint64_t size) { return size + size / 32 + (64 << 10); }

// The spool's memory grows in steps of this size, each taken from the shared budget.
constexpr std::size_t kMemoryStep = 64 << 10;

}  // namespace

// A failed exchange reloads `left`, so the loop tests the fresh amount again. Relaxed order is
// enough because the counter guards an amount, not data passed between threads.
bool SpoolBudget::take(std::size_t n) {
  std::size_t left = left_.load(std::memory_order_relaxed);
  while (left >= n) {
    if (left_.compare_exchange_weak(left, left - n, std::memory_order_relaxed)) return true;
  }
  return false;
}

Spool::~Spool() { budget_.give_back(reserved_); }

// Once the file exists every later chunk goes there, so memory holds the start of the entry and
// the file the rest. With 60 KiB held of 64 KiB reserved, a 10 KiB chunk needs another step; if
// the budget refuses, the whole chunk goes to disk.
void Spool::write(const std::uint8_t* data, std::size_t size) {
  if (!file_) {
    while (memory_.size() + size > reserved_ && budget_.take(kMemoryStep)) reserved_ += kMemoryStep;
    if (memory_.size() + size <= reserved_) {
      // Reserving exactly what was granted keeps the vector from growing past the budget by its
      // own rule.
      if (memory_.capacity() < reserved_) memory_.reserve(reserved_);
      memory_.insert(memory_.end(), data, data + size);
      return;
    }
    open_file();
  }
  if (!file_io::write_all(file_->get(), data, size)) {
    file_io::throw_system_error("cannot write temporary file in " + dir_.string(), errno);
  }
}

// Memory goes out first because it holds the earlier bytes. `buffer` must not be empty: a read of
// zero bytes would look like the end of the file.
void Spool::copy_to(OutputFile& out, std::vector<std::uint8_t>& buffer) const {
  out.write(memory_.data(), memory_.size());
  if (!file_) return;
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(file_->get(), buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      file_io::throw_system_error("cannot read temporary file in " + dir_.string(), errno);
    }
    if (n == 0) break;
    out.write(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
}

void Spool::open_file() {
  std::filesystem::path path;
  const int fd = file_io::create_temp(dir_, ".zip-spool-", path);
  if (fd < 0) file_io::throw_system_error("cannot create a temporary file in " + dir_.string(), errno);
  file_.emplace(fd);
  ::unlink(path.c_str());  // gone with the descriptor, whatever happens
}

EncodePool::EncodePool(const ZipWriterOptions& options, const PasswordKeys& keys,
                       std::filesystem::path spool_dir, unsigned threads)
    : options_(options),
      keys_(keys),
      spool_dir_(std::move(spool_dir)),
      memory_budget_(options.spool_memory),
      // Entries take very different times; a deep window keeps workers busy while the writer
      // waits on a long one. What waits is bounded by the memory budget, then disk.
      window_(8 * static_cast<std::size_t>(threads)) {
  // The destructor does not run when a constructor throws, so threads already started are joined
  // here; destroying a joinable thread would terminate the program.
  try {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  } catch (...) {
    stop();
    throw;
  }
}

EncodePool::~EncodePool() { stop(); }

void EncodePool::stop() {
  {
    // Set under the mutex so that a worker between testing its condition and falling asleep cannot
    // miss the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cancel_ = true;
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void EncodePool::push(std::string name, std::filesystem::path source) {
  auto job = std::make_unique<Job>();
  job->name = std::move(name);
  std::error_code ec;
  job->size = std::filesystem::file_size(source, ec);  // an error shows when it is read
  if (ec) job->size = 0;
  job->source = std::move(source);
  {
    std::lock_guard lock(mutex_);
    // The size before the push is the index this job is about to get, the same in jobs_, taken_
    // and done_.
    if (job->size >= kLargeEntry) large_.push_back(jobs_.size());
    jobs_.push_back(std::move(job));
    taken_.push_back(false);
    done_.push_back(false);
  }
  wake_.notify_all();
}

bool EncodePool::has_next() {
  std::lock_guard lock(mutex_);
  return next_write_ < jobs_.size();
}

std::optional<std::size_t> EncodePool::pick() {
  while (next_free_ < jobs_.size() && taken_[next_free_]) ++next_free_;
  // Must run before the loop below: a taken job may already have been moved out, leaving a null
  // pointer in jobs_.
  std::erase_if(large_, [&](std::size_t i) { return taken_[i]; });
  for (const std::size_t i : large_) {
    // Skips rather than stops, as a smaller large file further on may still fit. A 32 MiB file
    // counts as 33 MiB and 64 KiB.
    if (disk_reserved_ + disk_needed(jobs_[i]->size) > options_.spool_disk) continue;
    jobs_[i]->disk_reserved = disk_needed(jobs_[i]->size);
    disk_reserved_ += jobs_[i]->disk_reserved;
    return i;
  }
  // With 4 threads the window is 32, so while job 10 is next to write, jobs up to 41 may start. A
  // large file can also be chosen here, without a disk reservation.
  if (next_free_ < jobs_.size() && next_free_ < next_write_ + window_) return next_free_;
  return std::nullopt;
}

void EncodePool::work() {
  EntryEncoder encoder(options_, keys_);
  for (;;) {
    std::size_t index = 0;
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      std::optional<std::size_t> picked;
      // pick may reserve disk space, so the index it returns is claimed below before the mutex is
      // let go.
      wake_.wait(lock, [&] { return stopping_ || (picked = pick()).has_value(); });
      if (stopping_) return;
      index = *picked;
      taken_[index] = true;
      // The job lives on the heap, so this pointer survives jobs_ growing during a push; take_next
      // moves the job out only after done_ is set.
      job = jobs_[index].get();
    }
    encode(*job, encoder);
    {
      std::lock_guard lock(mutex_);
      done_[index] = true;
    }
    wake_.notify_all();
  }
}

// An exception leaving a thread function would end the program, so it is kept in the job. Dropping
// the spool then returns its memory to the budget at once.
void EncodePool::encode(Job& job, EntryEncoder& encoder) {
  try {
    OpenSource src = open_source(job.name, job.source);
    job.entry = describe(src.info);
    job.spool = std::make_unique<Spool>(spool_dir_, memory_budget_);
    Spool* spool = job.spool.get();
    job.result = encoder.encode(
        src.info.size_hint, src.read,
        [spool](const std::uint8_t* p, std::size_t n) { spool->write(p, n); }, cancel_);
  } catch (...) {
    job.error = std::current_exception();
    job.spool.reset();
  }
}

// Call only while has_next is true, and from one thread: the wait lets go of the mutex before
// next_write_ advances. Marking an untaken job as taken keeps workers off it.
std::unique_ptr<Job> EncodePool::take_next() {
  std::unique_lock lock(mutex_);
  const std::size_t index = next_write_;
  if (!taken_[index]) {
    taken_[index] = true;
  } else {
    wake_.wait(lock, [&] { return done_[index]; });
  }
  ++next_write_;
  std::unique_ptr<Job> job = std::move(jobs_[index]);
  lock.unlock();
  wake_.notify_all();  // the window moved
  return job;
}

void EncodePool::release(std::unique_ptr<Job> job) {
  const std::uint64_t reserved = job->disk_reserved;
  // The spool goes before the reservation is returned, so another large file cannot claim disk
  // space that is still occupied.
  job.reset();  // frees the spool and its memory
  if (reserved == 0) return;
  {
    std::lock_guard lock(mutex_);
    disk_reserved_ -= reserved;
  }
  wake_.notify_all();
}

}  // namespace app::zip
