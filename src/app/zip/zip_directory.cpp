/*
 * Builds the binary records of a ZIP archive as strings and checks the values that go into them.
 * An entry starts in describe(), gets its CRC and sizes from set_sizes(), and is then serialised
 * twice, before its data and again in the central directory. A local header can also be made
 * before the sizes are known and replaced later by one of equal length. Values too large for their
 * classic field move to ZIP64 records, the field itself then holding all ones.
 */
#include "app/zip/zip_directory.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "app/utils/text.h"
#include "app/zip/winzip_aes.h"

namespace app::zip {

namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;

// Encrypted entries carry 99 as their method in both headers; the real compression method, LZMA,
// is stored in the AES extra field.
constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint16_t kMethodLzma = 14;
constexpr std::uint16_t kVersionNeeded = 63;             // LZMA (6.3) covers AES and ZIP64
// The high byte 3 says Unix, which is what lets readers take the upper half of the external
// attributes as a file mode.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 63;  // Unix, 6.3
constexpr std::uint16_t kFlagEncrypted = 1 << 0;
constexpr std::uint16_t kFlagLzmaEndMarker = 1 << 1;
constexpr std::uint16_t kFlagUtf8 = 1 << 11;

constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::uint16_t kExtraAes = 0x9901;
// Four bytes of id and length, then two 64-bit sizes; must match what local_header() appends.
constexpr std::size_t kLocalZip64ExtraSize = 4 + 16;
constexpr std::size_t kAesExtraSize = 4 + 7;

constexpr std::uint16_t kMax16 = 0xFFFFu;
// Below this size the CRC-32 would give the content away: AE-2 stores none.
constexpr std::uint64_t kAe2Below = 20;

// ZIP integers are little-endian; writing them byte by byte makes the output independent of the
// host's byte order.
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

std::string aes_extra(std::uint16_t aes_version) {
  std::string out;
  put16(out, kExtraAes);
  // Length of what follows: version 2, vendor "AE" 2, strength 1, method 2.
  put16(out, 7);
  put16(out, aes_version);
  out += "AE";
  out.push_back(static_cast<char>(WinZipAesEncryptor::kStrength));
  put16(out, kMethodLzma);
  return out;
}

// The fields a local and a central header share, from "version needed" to the length of the
// extra field.
void put_shared_fields(std::string& out, const CentralEntry& e, std::uint32_t crc, std::uint32_t compressed,
                       std::uint32_t uncompressed, std::size_t extra_size) {
  put16(out, kVersionNeeded);
  put16(out, e.flags);
  put16(out, kMethodAes);
  // Time comes before date in the record, hence the low half first.
  put16(out, static_cast<std::uint16_t>(e.dos_time & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(e.dos_time >> 16));
  put32(out, crc);
  put32(out, compressed);
  put32(out, uncompressed);
  // The cast loses nothing for an entry from describe(), which rejects names over 65535 bytes.
  put16(out, static_cast<std::uint16_t>(e.name.size()));
  put16(out, static_cast<std::uint16_t>(extra_size));
}

std::string central_header(const CentralEntry& e, bool force_zip64) {
  // The comparison includes 0xFFFFFFFF itself, since that value in the 32-bit field means "see the
  // ZIP64 extra field".
  const bool offset64 = force_zip64 || e.local_offset >= kMax32;
  std::string extra64;
  // The extra field holds only values whose 32-bit field is all ones, in the fixed order
  // uncompressed, compressed, offset. Its payload is therefore 8, 16 or 24 bytes long, or the
  // field is left out.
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
  put_shared_fields(h, e, e.crc, e.zip64_sizes ? kMax32 : static_cast<std::uint32_t>(e.compressed_size),
                    e.zip64_sizes ? kMax32 : static_cast<std::uint32_t>(e.uncompressed_size), extra.size());
  put16(h, 0);  // comment
  put16(h, 0);  // disk
  put16(h, 0);  // internal attributes
  // The mode goes in the upper 16 bits: a regular file with 0644 is 0x81A4, stored as 0x81A40000.
  put32(h, e.unix_mode << 16);
  put32(h, offset64 ? kMax32 : static_cast<std::uint32_t>(e.local_offset));
  h += e.name;
  h += extra;
  return h;
}

}  // namespace

// Packs local time with the date in the upper half. The year has seven bits, so 2107 - 1980 = 127
// is the last that fits. Seconds are halved to fit five bits: 10:30:42 becomes 10 << 11 | 30 << 5
// | 21 = 0x53D5, and odd seconds round down.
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

CentralEntry describe(const EntryInfo& info) {
  if (info.name.empty() || info.name.size() > kMax16) {
    throw std::runtime_error("invalid entry name length: " + info.name);
  }
  if (!text::is_valid_utf8(info.name)) throw std::runtime_error("file name is not valid UTF-8: " + info.name);
  CentralEntry entry;
  entry.name = info.name;
  try {
    entry.dos_time = dos_date_time(info.mtime);
  } catch (const std::exception& e) {
    throw std::runtime_error(info.name + ": " + e.what());
  }
  entry.flags = kFlagEncrypted | kFlagLzmaEndMarker;
  // Pure ASCII names read the same in either encoding, so the flag is set only when a byte of 0x80
  // or above occurs.
  if (std::any_of(info.name.begin(), info.name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    entry.flags |= kFlagUtf8;
  }
  entry.unix_mode = info.unix_mode;
  // Chosen from the expected size because the local header states the version before the data is
  // read. A hint of 19 gives AE-2, while 20 or no hint gives AE-1.
  entry.aes_version = (info.size_hint && *info.size_hint < kAe2Below) ? 2 : 1;
  return entry;
}

void set_sizes(CentralEntry& entry, std::uint32_t crc, std::uint64_t compressed,
               std::uint64_t uncompressed, bool force_zip64) {
  entry.crc = entry.aes_version == 1 ? crc : 0;
  entry.compressed_size = compressed;
  entry.uncompressed_size = uncompressed;
  // Overwrites the earlier choice, so a caller that already wrote a ZIP64 local header must pass
  // `force_zip64` to keep its layout.
  entry.zip64_sizes = force_zip64 || compressed >= kMax32 || uncompressed >= kMax32;
}

std::string local_header(const CentralEntry& e, bool sizes_known) {
  std::string header;
  put32(header, kLocalHeaderSig);
  const auto size32 = [&](std::uint64_t v) {
    // ZIP64 entries get the all-ones marker even while the sizes are unknown. Header length
    // depends only on the name and `zip64_sizes`, so with both unchanged the final header fits
    // exactly over the placeholder.
    return e.zip64_sizes ? kMax32 : (sizes_known ? static_cast<std::uint32_t>(v) : 0);
  };
  put_shared_fields(header, e, sizes_known ? e.crc : 0, size32(e.compressed_size), size32(e.uncompressed_size),
                    (e.zip64_sizes ? kLocalZip64ExtraSize : 0) + kAesExtraSize);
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

std::string central_directory(const std::vector<CentralEntry>& entries, std::uint64_t cd_offset,
                              bool force_zip64) {
  std::string out;
  for (const CentralEntry& e : entries) out += central_header(e, force_zip64);
  const std::uint64_t cd_size = out.size();
  const std::uint64_t count = entries.size();
  // A count of 65535 already needs ZIP64, as 0xFFFF is the marker; 65534 entries still fit the
  // classic record.
  const bool end64 = force_zip64 || count >= kMax16 || cd_size >= kMax32 || cd_offset >= kMax32;
  if (end64) {
    const std::uint64_t end64_offset = cd_offset + cd_size;
    put32(out, kEnd64Sig);
    // 2 + 2 + 4 + 4 + 4 * 8 = 44; the signature and this length field are not counted.
    put64(out, 44);  // size of the rest of this record
    put16(out, kVersionMadeBy);
    put16(out, kVersionNeeded);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, cd_size);
    put64(out, cd_offset);
    put32(out, kEnd64LocatorSig);
    put32(out, 0);
    // Readers find the locator just before the classic end record and follow this absolute offset
    // to the ZIP64 record.
    put64(out, end64_offset);
    put32(out, 1);
  }
  put32(out, kEndSig);
  put16(out, 0);
  put16(out, 0);
  // Once a ZIP64 record exists, all these fields become markers, even those whose value would fit.
  put16(out, end64 ? kMax16 : static_cast<std::uint16_t>(count));
  put16(out, end64 ? kMax16 : static_cast<std::uint16_t>(count));
  put32(out, end64 ? kMax32 : static_cast<std::uint32_t>(cd_size));
  put32(out, end64 ? kMax32 : static_cast<std::uint32_t>(cd_offset));
  put16(out, 0);  // comment
  return out;
}

}  // namespace app::zip
