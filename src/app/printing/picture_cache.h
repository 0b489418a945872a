#pragma once
// The branding pictures of printed documents (logo, signature, letterhead) kept between
// prints, decoded and scaled, so printing the next bill with a phone photo as the logo or a
// scanned letterhead costs no decoding. A picture is found by its file's identity (device,
// inode, size, modification time) and the form it is kept in; a file replaced or changed in
// any of these is decoded afresh. The cache holds at most PICTURE_CACHE_BYTES of pixels,
// dropping the least recently used pictures first; a picture larger than that is not kept.
// Shared by every thread that prints; all functions are thread-safe.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/raster/image.h"

namespace app::printing {

inline constexpr std::size_t PICTURE_CACHE_BYTES = std::size_t{64} << 20;

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the regular file at `path` (links followed), or nullopt when there is none.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// A kept picture: `image` (nullptr for a file that could not be decoded) and the size of the
// file's own picture.
struct CachedPicture {
  std::shared_ptr<const raster::Image> image;
  int source_width = 0;
  int source_height = 0;
};

// The picture of `file` kept under `form` (a short tag with the sizes that define it, such as
// "fit:130x97"), or nullopt.
std::optional<CachedPicture> find_picture(const FileIdentity& file, const std::string& form);
// Keeps `picture` under (`file`, `form`), replacing what was kept there.
void keep_picture(const FileIdentity& file, const std::string& form, CachedPicture picture);
// Drops every kept picture (tests; a clerk never needs it).
void clear_picture_cache();
// Bytes of pixels kept now (tests).
std::size_t picture_cache_bytes();

}  // namespace app::printing
