/*
 * Keeps decoded pictures in a process-wide least-recently-used cache guarded by one mutex. A list
 * holds the entries in order of use and a hash map points from each key to its list node, so
 * lookup, promotion and eviction need no search through the list. The list, the map and the byte
 * total must change together under the lock.
 */
#include "app/printing/picture_cache.h"

#include <sys/stat.h>

#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace app::printing {

namespace {

struct Entry {
  std::string key;
  CachedPicture picture;
  std::size_t bytes = 0;
};

// Most recently used first.
struct Cache {
  std::mutex mutex;
  std::list<Entry> entries;
  std::unordered_map<std::string, std::list<Entry>::iterator> index;
  std::size_t bytes = 0;
};

Cache& cache() {
  static auto* c = new Cache();  // never destroyed: prints may still run at exit
  return *c;
}

std::string key_of(const FileIdentity& file, const std::string& form) {
  // The numbers contain no colon and the form comes last, so different identities or forms cannot
  // yield the same key.
  return std::to_string(file.device) + ':' + std::to_string(file.inode) + ':' + std::to_string(file.size) + ':' +
         std::to_string(file.mtime_ns) + ':' + form;
}

std::size_t bytes_of(const CachedPicture& picture) {
  // Counting the entry itself gives even a picture without an image a cost, so remembered decoding
  // failures are bounded too.
  return picture.image ? picture.image->bytes().size() + sizeof(Entry) : sizeof(Entry);
}

void erase(Cache& c, std::list<Entry>::iterator it) {
  c.bytes -= it->bytes;
  // The map goes first, because the key it is given lives in the list node destroyed on the next
  // line.
  c.index.erase(it->key);
  c.entries.erase(it);
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Seconds and nanoseconds are joined into one count: 12 s and 5 ns become 12,000,000,005.
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<CachedPicture> find_picture(const FileIdentity& file, const std::string& form) {
  Cache& c = cache();
  const std::lock_guard<std::mutex> lock(c.mutex);
  const auto found = c.index.find(key_of(file, form));
  if (found == c.index.end()) return std::nullopt;
  // Splicing relinks the node without copying it, so the iterator stored in the map stays valid.
  c.entries.splice(c.entries.begin(), c.entries, found->second);
  // The returned copy shares ownership of the pixels, so they outlive an eviction by another
  // thread.
  return found->second->picture;
}

void keep_picture(const FileIdentity& file, const std::string& form, CachedPicture picture) {
  const std::size_t bytes = bytes_of(picture);
  if (bytes > PICTURE_CACHE_BYTES) return;
  Cache& c = cache();
  std::string key = key_of(file, form);
  const std::lock_guard<std::mutex> lock(c.mutex);
  // The old entry is removed before room is made, so its bytes do not push out other pictures.
  if (const auto found = c.index.find(key); found != c.index.end()) erase(c, found->second);
  while (!c.entries.empty() && c.bytes + bytes > PICTURE_CACHE_BYTES) erase(c, std::prev(c.entries.end()));
  // The key is copied into the entry here and moved into the map afterwards; the reverse order
  // would store an emptied key.
  c.entries.push_front(Entry{key, std::move(picture), bytes});
  c.index.emplace(std::move(key), c.entries.begin());
  c.bytes += bytes;
}

void clear_picture_cache() {
  Cache& c = cache();
  const std::lock_guard<std::mutex> lock(c.mutex);
  c.entries.clear();
  c.index.clear();
  c.bytes = 0;
}

std::size_t picture_cache_bytes() {
  Cache& c = cache();
  const std::lock_guard<std::mutex> lock(c.mutex);
  return c.bytes;
}

}  // namespace app::printing
