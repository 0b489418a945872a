/*
 * Derives the keys of one ZIP entry from a password and encrypts its data as a stream,
 * authenticating the ciphertext. PasswordKeys reduces the password to two SHA-1 states, from which
 * pbkdf2() makes the key bytes for each salt. WinZipAesEncryptor splits those bytes between a
 * cipher, a MAC and the verifier. Each encrypt() call then takes up the key stream and the MAC
 * where the last one stopped, so pieces must come in stream order, with finish() once after them.
 */
#include "app/zip/winzip_aes.h"

// SHA1_Transform: the one-block compression PBKDF2 needs with precomputed pad states.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace app::zip {

namespace {

// Length of the AES key and of the HMAC key alike; init() takes one after the other from the
// derived bytes.
constexpr std::size_t kKeySize = 32;
constexpr int kIterations = 1000;
constexpr std::size_t kBlock = 16;
// Key stream made per refill: large enough to amortise the cipher call.
constexpr std::size_t kKeystreamBlocks = 1024;

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("encryption failed: ") + what);
}

constexpr std::size_t kShaBlock = 64;
constexpr std::size_t kShaDigest = 20;

// The SHA-1 state after hashing one 64-byte block.
std::array<std::uint32_t, 5> state_after(const std::uint8_t* block) {
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  SHA1_Transform(&ctx, block);
  return {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
}

// The SHA-1 digest of a message whose last 64-byte block is `block` (padding in place), the
// blocks before it hashed into `state`; written big-endian into `out`.
void finish_block(const std::array<std::uint32_t, 5>& state, const std::uint8_t* block,
                  std::uint8_t* out) {
  // Only the five state words are set, since SHA1_Transform uses neither the length counters nor
  // the buffer of the context.
  SHA_CTX ctx;
  ctx.h0 = state[0];
  ctx.h1 = state[1];
  ctx.h2 = state[2];
  ctx.h3 = state[3];
  ctx.h4 = state[4];
  SHA1_Transform(&ctx, block);
  const std::uint32_t h[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
  for (int i = 0; i < 5; ++i) {
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * b));
  }
}

// A block for a `len`-byte message after one hashed block, with its SHA-1 padding in place.
std::array<std::uint8_t, kShaBlock> padded_block(std::size_t len) {
  // `len` may be at most 55, leaving room for the 0x80 byte and the 8-byte length. The length
  // counts the block hashed before: for a 20-byte digest it is (64 + 20) * 8 = 672 bits, 0x02A0,
  // so the last two bytes are 0x02 and 0xA0.
  std::array<std::uint8_t, kShaBlock> block{};
  block[len] = 0x80;
  const std::uint64_t bits = (kShaBlock + len) * 8;
  for (int i = 0; i < 8; ++i) block[kShaBlock - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return block;
}

// The longest salt: salt, 4-byte block index and padding (at least 9 bytes) fill one block.
constexpr std::size_t kMaxSalt = 32;
static_assert(kMaxSalt + 4 + 9 <= kShaBlock);

}  // namespace

PasswordKeys::PasswordKeys(std::string_view password) {
  std::array<std::uint8_t, kShaBlock> key{};
  // HMAC's key rule: a key longer than a block is replaced by its 20-byte digest, a shorter one is
  // used as it is. Either way zeros fill the rest of the 64 bytes.
  if (password.size() > kShaBlock) {
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.data());
  } else {
    std::copy(password.begin(), password.end(), key.begin());
  }
  std::array<std::uint8_t, kShaBlock> pad{};
  for (std::size_t i = 0; i < kShaBlock; ++i) pad[i] = key[i] ^ 0x36;
  inner_ = state_after(pad.data());
  for (std::size_t i = 0; i < kShaBlock; ++i) pad[i] = key[i] ^ 0x5c;
  outer_ = state_after(pad.data());
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(pad.data(), pad.size());
}

void PasswordKeys::pbkdf2(const std::uint8_t* salt, std::size_t salt_size, int iterations,
                          std::uint8_t* out, std::size_t out_size) const {
  if (salt_size > kMaxSalt) throw std::invalid_argument("PBKDF2 salt too long");
  // Both blocks keep their padding throughout: each round overwrites just the first 20 bytes, so
  // the padding is built once and not per iteration.
  std::array<std::uint8_t, kShaBlock> in = padded_block(kShaDigest);   // the inner hash's message
  std::array<std::uint8_t, kShaBlock> mid = padded_block(kShaDigest);  // the outer hash's message
  std::array<std::uint8_t, kShaDigest> u{};
  std::array<std::uint8_t, kShaDigest> t{};
  // Each pass yields up to 20 bytes, and block numbers start at 1. The 66 bytes init() asks for
  // take four passes: 20, 20, 20 and 6.
  for (std::uint32_t index = 1; out_size > 0; ++index) {
    // U1 = HMAC(salt || INT(index)).
    std::array<std::uint8_t, kShaBlock> first = padded_block(salt_size + 4);
    std::copy_n(salt, salt_size, first.begin());
    for (int b = 0; b < 4; ++b) first[salt_size + b] = static_cast<std::uint8_t>(index >> (24 - 8 * b));
    // The inner digest lands in the front of `mid`, just before its padding, which makes `mid` the
    // finished message block of the outer hash.
    finish_block(inner_, first.data(), mid.data());
    finish_block(outer_, mid.data(), u.data());
    t = u;
    // Starts at 1 because U1 is already in `t`; with 1000 iterations, 999 more values are XORed
    // in.
    for (int i = 1; i < iterations; ++i) {
      std::copy(u.begin(), u.end(), in.begin());
      finish_block(inner_, in.data(), mid.data());
      finish_block(outer_, mid.data(), u.data());
      for (std::size_t k = 0; k < kShaDigest; ++k) t[k] ^= u[k];
    }
    const std::size_t n = std::min(out_size, kShaDigest);
    std::copy_n(t.begin(), n, out);
    out += n;
    out_size -= n;
  }
  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(t.data(), t.size());
  OPENSSL_cleanse(in.data(), in.size());
  OPENSSL_cleanse(mid.data(), mid.size());
}

struct WinZipAesEncryptor::Impl {
  EVP_CIPHER_CTX* cipher = nullptr;
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* mac_ctx = nullptr;
  std::uint64_t counter = 0;
  std::vector<std::uint8_t> counters = std::vector<std::uint8_t>(kKeystreamBlocks * kBlock);
  std::vector<std::uint8_t> keystream = std::vector<std::uint8_t>(kKeystreamBlocks * kBlock);
  // Standing at the end makes the first encrypt() call refill before it reads any key stream.
  std::size_t keystream_pos = kKeystreamBlocks * kBlock;  // empty

  // Also runs when init() throws half-way, as impl_ already owns the object by then; the OpenSSL
  // free functions accept the pointers that are still null.
  ~Impl() {
    EVP_CIPHER_CTX_free(cipher);
    EVP_MAC_CTX_free(mac_ctx);
    EVP_MAC_free(mac);
    OPENSSL_cleanse(keystream.data(), keystream.size());
  }
};

WinZipAesEncryptor::WinZipAesEncryptor(const PasswordKeys& password) {
  if (RAND_bytes(salt_.data(), static_cast<int>(salt_.size())) != 1) fail("no random salt");
  init(password);
}

WinZipAesEncryptor::WinZipAesEncryptor(const PasswordKeys& password, const Salt& salt) : salt_(salt) {
  init(password);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
WinZipAesEncryptor::~WinZipAesEncryptor() = default;

void WinZipAesEncryptor::init(const PasswordKeys& password) {
  // Layout: bytes 0 to 31 are the AES key, 32 to 63 the HMAC key, 64 and 65 the verifier.
  std::array<std::uint8_t, 2 * kKeySize + kVerifierSize> derived{};
  password.pbkdf2(salt_.data(), salt_.size(), kIterations, derived.data(), derived.size());
  verifier_ = {derived[2 * kKeySize], derived[2 * kKeySize + 1]};

  impl_ = std::make_unique<Impl>();
  impl_->cipher = EVP_CIPHER_CTX_new();
  // ECB over blocks of counter values gives the counter-mode key stream. OpenSSL's own CTR mode
  // counts big-endian, while this format needs a little-endian counter.
  if (impl_->cipher == nullptr ||
      EVP_EncryptInit_ex(impl_->cipher, EVP_aes_256_ecb(), nullptr, derived.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(impl_->cipher, 0) != 1) {
    OPENSSL_cleanse(derived.data(), derived.size());
    fail("AES key setup");
  }
  impl_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  impl_->mac_ctx = impl_->mac != nullptr ? EVP_MAC_CTX_new(impl_->mac) : nullptr;
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  const bool mac_ok = impl_->mac_ctx != nullptr &&
                      EVP_MAC_init(impl_->mac_ctx, derived.data() + kKeySize, kKeySize, params) == 1;
  // Wiped before the result is tested, so that the failing path clears the keys too.
  OPENSSL_cleanse(derived.data(), derived.size());
  if (!mac_ok) fail("HMAC key setup");
}

void WinZipAesEncryptor::refill_keystream() {
  Impl& s = *impl_;
  for (std::size_t b = 0; b < kKeystreamBlocks; ++b) {
    // Incremented before use, so the first block holds 1 and the second refill begins at 1025. The
    // counter must never restart within an entry, or key stream would repeat. Bytes 8 to 15 of
    // each block stay zero from the vector's construction.
    ++s.counter;
    std::uint8_t* block = s.counters.data() + b * kBlock;
    for (std::size_t i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(s.counter >> (8 * i));
  }
  int out_len = 0;
  if (EVP_EncryptUpdate(s.cipher, s.keystream.data(), &out_len, s.counters.data(),
                        static_cast<int>(s.counters.size())) != 1 ||
      out_len != static_cast<int>(s.keystream.size())) {
    fail("AES");
  }
  s.keystream_pos = 0;
}

void WinZipAesEncryptor::encrypt(std::uint8_t* data, std::size_t size) {
  Impl& s = *impl_;
  std::size_t done = 0;
  // Works in runs that end where the key stream does: 20000 bytes in a first call are handled as
  // 16384, then, after a refill, 3616.
  while (done < size) {
    if (s.keystream_pos == s.keystream.size()) refill_keystream();
    const std::size_t n = std::min(size - done, s.keystream.size() - s.keystream_pos);
    const std::uint8_t* key = s.keystream.data() + s.keystream_pos;
    for (std::size_t i = 0; i < n; ++i) data[done + i] ^= key[i];
    // Must follow the XOR, because the code authenticates the ciphertext and not the plain data.
    if (EVP_MAC_update(s.mac_ctx, data + done, n) != 1) fail("HMAC");
    s.keystream_pos += n;
    done += n;
  }
}

std::array<std::uint8_t, WinZipAesEncryptor::kMacSize> WinZipAesEncryptor::finish() {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> full{};
  std::size_t len = 0;
  // HMAC-SHA1 yields 20 bytes, of which the format stores the first 10.
  if (EVP_MAC_final(impl_->mac_ctx, full.data(), &len, full.size()) != 1 || len < kMacSize) {
    fail("HMAC");
  }
  std::array<std::uint8_t, kMacSize> code{};
  std::copy_n(full.begin(), kMacSize, code.begin());
  return code;
}

}  // namespace app::zip
