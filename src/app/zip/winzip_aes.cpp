#include "app/zip/winzip_aes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace app::zip {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr int kIterations = 1000;
constexpr std::size_t kBlock = 16;
// Key stream made per refill: large enough to amortise the cipher call.
constexpr std::size_t kKeystreamBlocks = 1024;

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("encryption failed: ") + what);
}

}  // namespace

struct WinZipAesEncryptor::Impl {
  EVP_CIPHER_CTX* cipher = nullptr;
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* mac_ctx = nullptr;
  std::uint64_t counter = 0;
  std::vector<std::uint8_t> counters = std::vector<std::uint8_t>(kKeystreamBlocks * kBlock);
  std::vector<std::uint8_t> keystream = std::vector<std::uint8_t>(kKeystreamBlocks * kBlock);
  std::size_t keystream_pos = kKeystreamBlocks * kBlock;  // empty

  ~Impl() {
    EVP_CIPHER_CTX_free(cipher);
    EVP_MAC_CTX_free(mac_ctx);
    EVP_MAC_free(mac);
    OPENSSL_cleanse(keystream.data(), keystream.size());
  }
};

WinZipAesEncryptor::WinZipAesEncryptor(std::string_view password) {
  if (RAND_bytes(salt_.data(), static_cast<int>(salt_.size())) != 1) fail("no random salt");
  init(password);
}

WinZipAesEncryptor::WinZipAesEncryptor(std::string_view password, const Salt& salt) : salt_(salt) {
  init(password);
}

WinZipAesEncryptor::~WinZipAesEncryptor() = default;

void WinZipAesEncryptor::init(std::string_view password) {
  std::array<std::uint8_t, 2 * kKeySize + kVerifierSize> derived{};
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt_.data(),
                             static_cast<int>(salt_.size()), kIterations,
                             static_cast<int>(derived.size()), derived.data()) != 1) {
    fail("key derivation");
  }
  verifier_ = {derived[2 * kKeySize], derived[2 * kKeySize + 1]};

  impl_ = std::make_unique<Impl>();
  impl_->cipher = EVP_CIPHER_CTX_new();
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
  OPENSSL_cleanse(derived.data(), derived.size());
  if (!mac_ok) fail("HMAC key setup");
}

void WinZipAesEncryptor::refill_keystream() {
  Impl& s = *impl_;
  for (std::size_t b = 0; b < kKeystreamBlocks; ++b) {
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
  while (done < size) {
    if (s.keystream_pos == s.keystream.size()) refill_keystream();
    const std::size_t n = std::min(size - done, s.keystream.size() - s.keystream_pos);
    const std::uint8_t* key = s.keystream.data() + s.keystream_pos;
    for (std::size_t i = 0; i < n; ++i) data[done + i] ^= key[i];
    if (EVP_MAC_update(s.mac_ctx, data + done, n) != 1) fail("HMAC");
    s.keystream_pos += n;
    done += n;
  }
}

std::array<std::uint8_t, WinZipAesEncryptor::kMacSize> WinZipAesEncryptor::finish() {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> full{};
  std::size_t len = 0;
  if (EVP_MAC_final(impl_->mac_ctx, full.data(), &len, full.size()) != 1 || len < kMacSize) {
    fail("HMAC");
  }
  std::array<std::uint8_t, kMacSize> code{};
  std::copy_n(full.begin(), kMacSize, code.begin());
  return code;
}

}  // namespace app::zip
