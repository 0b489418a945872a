/*
 * Turns a source file into the stored bytes of an encrypted entry: LZMA compression first, then
 * AES over the compressed stream. The sink receives salt, password verifier, encrypted data and
 * authentication code, in that order. The input buffer doubles as the probe that picks the
 * compression setting. Stream state and buffers are reused from entry to entry, so an encoder
 * handles one entry at a time.
 */
#include "app/zip/entry_encoder.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/utils/file_io.h"
#include "app/zip/winzip_aes.h"

namespace app::zip {

namespace {

constexpr std::uint8_t kLzmaPropsSize = 5;  // LZMA1: lc/lp/pb byte and 32-bit dictionary size
// Order-0 entropy from which the start of a file counts as incompressible: JPEG, deflate and
// video data lie above 7.9 bits per byte, text and uncompressed images well below.
constexpr double kIncompressibleBits = 7.9;
// Read and output buffers of one encoder.
constexpr std::size_t kOutputChunk = 64 << 10;


// LZMA_STREAM_END would fall into the default branch and throw, so code() filters it out before
// calling this.
void check(lzma_ret ret) {
  switch (ret) {
    case LZMA_OK: return;
    case LZMA_MEM_ERROR: throw std::runtime_error("LZMA compression: out of memory");
    case LZMA_OPTIONS_ERROR: throw std::runtime_error("LZMA compression: unsupported options");
    default: throw std::runtime_error("LZMA compression failed (" + std::to_string(ret) + ")");
  }
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_.get() < 0) file_io::throw_system_error("cannot read " + path.string(), errno);
  // Asks the open descriptor, not the path, so size, time and mode belong to the very file being
  // read even if the path is replaced meanwhile.
  if (::fstat(fd_.get(), &stat_) != 0) file_io::throw_system_error("cannot read " + path.string(), errno);
  if (!S_ISREG(stat_.st_mode)) throw std::runtime_error("not a regular file: " + path.string());
}

// Returns 0 at the end of the file and may return less than `capacity` before it; an interrupted
// call is repeated.
std::size_t InputFile::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) file_io::throw_system_error("cannot read " + path_.string(), errno);
  }
}

OpenSource open_source(const std::string& name, const std::filesystem::path& source) {
  OpenSource s;
  s.file = std::make_unique<InputFile>(source);
  s.info.name = name;
  s.info.mtime = s.file->stat().st_mtime;
  s.info.unix_mode = static_cast<std::uint32_t>(s.file->stat().st_mode);
  s.info.size_hint = static_cast<std::uint64_t>(s.file->stat().st_size);
  // The lambda holds the heap address, which stays valid when the OpenSource is moved, but it must
  // not be called once `file` is gone.
  InputFile* f = s.file.get();
  s.read = [f](char* buffer, std::size_t capacity) { return f->read(buffer, capacity); };
  return s;
}

// Sums -p * log2(p) over the byte values. In 4096 bytes holding each value 16 times, p is 1/256
// and the sum is 8 bits, so the data counts as incompressible; two values in equal shares give 1
// bit.
bool looks_incompressible(const std::uint8_t* data, std::size_t size) {
  if (size < 4096) return false;  // too little to judge; small entries are cheap anyway
  std::array<std::size_t, 256> counts{};
  for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
  double bits = 0;
  for (std::size_t c : counts) {
    // An absent value would give 0 times minus infinity, a NaN that makes the final comparison
    // false.
    if (c == 0) continue;
    const double p = static_cast<double>(c) / static_cast<double>(size);
    bits -= p * std::log2(p);
  }
  return bits >= kIncompressibleBits;
}

EntryEncoder::EntryEncoder(const ZipWriterOptions& options, const PasswordKeys& keys)
    : options_(options), keys_(keys), in_(kProbeSize), out_(kOutputChunk) {}

EntryEncoder::~EntryEncoder() { lzma_end(&stream_); }

EntryEncoder::StreamHeader EntryEncoder::begin_stream(std::optional<std::uint64_t> size_hint,
                                                     const std::uint8_t* head,
                                                     std::size_t head_size) {
  lzma_options_lzma lzma{};
  // Such data hardly shrinks, so the fastest preset with a tiny dictionary and short matches saves
  // time and memory.
  if (looks_incompressible(head, head_size)) {
    if (lzma_lzma_preset(&lzma, 0)) throw std::runtime_error("bad LZMA preset");
    lzma.dict_size = 4096;
    lzma.mf = LZMA_MF_HC3;
    lzma.nice_len = 8;
  } else {
    if (lzma_lzma_preset(&lzma, options_.lzma_preset)) throw std::runtime_error("bad LZMA preset");
    lzma.dict_size = std::min(lzma.dict_size, std::max<std::uint32_t>(options_.dictionary_size, LZMA_DICT_SIZE_MIN));
    if (size_hint) {
      // A dictionary larger than the whole input buys nothing and costs memory and time.
      const std::uint64_t wanted = std::max<std::uint64_t>(*size_hint, LZMA_DICT_SIZE_MIN);
      // With a limit of 8 MiB, a hint of 1 MiB gives a 1 MiB dictionary, and a hint of 0 is raised
      // to the minimum. A file that outgrows its hint still encodes correctly, since the
      // dictionary limits match distance and not input length.
      lzma.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, lzma.dict_size));
    }
  }
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  // A raw stream carries no description of itself, so a decoder needs the properties written into
  // the header below.
  check(lzma_raw_encoder(&stream_, filters));
  StreamHeader header = {LZMA_VERSION_MAJOR, LZMA_VERSION_MINOR, kLzmaPropsSize, 0};
  check(lzma_properties_encode(filters, header.data() + 4));
  return header;
}

// True once the encoder has written its last byte, which happens only under LZMA_FINISH.
bool EntryEncoder::code(lzma_action action) {
  const lzma_ret ret = lzma_code(&stream_, action);
  if (ret == LZMA_STREAM_END) return true;
  check(ret);
  return false;
}

EntryEncoder::Result EntryEncoder::encode(std::optional<std::uint64_t> size_hint,
                                          const ReadFunction& read, const Sink& sink,
                                          const std::atomic<bool>& cancel) {
  // The first bytes decide the LZMA setting, so they are read before the stream starts.
  const auto fill = [&] {
    // Checked once per buffer, so a cancelled entry stops at its next fill and not in the middle
    // of compressing one.
    if (cancel.load(std::memory_order_relaxed)) throw std::runtime_error("cancelled");
    std::size_t have = 0;
    // Short reads are gathered until the buffer is full, so the probe sees as much as possible and
    // a partly filled buffer means the input has ended.
    while (have < in_.size()) {
      const std::size_t n = read(in_.data() + have, in_.size() - have);
      if (n == 0) break;
      if (n > in_.size() - have) throw std::logic_error("read function overran its buffer");
      have += n;
    }
    return have;
  };
  std::size_t have = fill();

  Result result;
  WinZipAesEncryptor aes(keys_);
  sink(aes.salt().data(), aes.salt().size());
  sink(aes.verifier().data(), aes.verifier().size());
  result.compressed = WinZipAesEncryptor::kSaltSize + WinZipAesEncryptor::kVerifierSize;

  const StreamHeader header =
      begin_stream(size_hint, reinterpret_cast<const std::uint8_t*>(in_.data()), have);
  // The header goes at the front of the output buffer, so the first emit encrypts and counts it
  // with the compressed data.
  std::copy(header.begin(), header.end(), out_.begin());
  stream_.next_out = out_.data() + header.size();
  stream_.avail_out = out_.size() - header.size();
  const auto emit = [&] {
    const std::size_t n = out_.size() - stream_.avail_out;
    // Encrypts in place, so this must come before the sink sees the bytes, and chunks must pass in
    // stream order.
    aes.encrypt(out_.data(), n);
    sink(out_.data(), n);
    result.compressed += n;
    stream_.next_out = out_.data();
    stream_.avail_out = out_.size();
  };

  uLong crc = crc32(0, nullptr, 0);
  while (have > 0) {
    // Checksum and length cover the plain bytes actually read, not the size hint.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(in_.data()), static_cast<uInt>(have));
    result.uncompressed += have;
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in_.data());
    stream_.avail_in = have;
    // The encoder can stop with input left over when the output buffer fills; emptying it at once
    // gives the next call room to go on.
    while (stream_.avail_in > 0) {
      code(LZMA_RUN);
      if (stream_.avail_out == 0) emit();
    }
    have = fill();
  }
  // Finishing can take several rounds, as the encoder may still hold more than one buffer of
  // output. The last round emits a partly filled buffer too. Empty input skips the loop above and
  // still gets its header and stream end here.
  for (;;) {
    const bool end = code(LZMA_FINISH);
    if (end || stream_.avail_out == 0) emit();
    if (end) break;
  }
  // Comes after the last emit, because the code must cover all encrypted bytes.
  const auto mac = aes.finish();
  sink(mac.data(), mac.size());
  result.compressed += mac.size();
  result.crc = static_cast<std::uint32_t>(crc);
  return result;
}

}  // namespace app::zip
