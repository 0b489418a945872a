#pragma once
// The records of a ZIP archive around the entries' data: local headers, the central directory
// and the end records (ZIP64 where needed), and the checks of what an entry may be called and
// dated. Pure functions over values; no I/O.

#include <cstdint>
#include <string>
#include <vector>

#include "app/zip/zip_writer.h"

namespace app::zip {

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

inline constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
// Entries expected to reach this size reserve 64-bit sizes in their local header: LZMA output
// may come out somewhat larger than its input, and that must still fit once known.
inline constexpr std::uint64_t kReserveZip64From = kMax32 / 2;

// The record of an entry about to be written, all but CRC, sizes and offset. Throws
// std::runtime_error for a name that is empty, too long or not UTF-8, or a time a ZIP cannot
// hold.
CentralEntry describe(const EntryInfo& info);

// Sets CRC (none for AE-2) and sizes of an encoded entry; 64-bit sizes where they need them
// or `force_zip64` asks for them.
void set_sizes(CentralEntry& entry, std::uint32_t crc, std::uint64_t compressed,
               std::uint64_t uncompressed, bool force_zip64);

// Local header of `e`; with `sizes_known` false, CRC and sizes are zero placeholders.
std::string local_header(const CentralEntry& e, bool sizes_known);

// The central directory of `entries` starting at `cd_offset`, followed by the end records.
std::string central_directory(const std::vector<CentralEntry>& entries, std::uint64_t cd_offset,
                              bool force_zip64);

}  // namespace app::zip
