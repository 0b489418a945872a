#pragma once
// WinZip AES-256 encryption of one ZIP entry's data (AE-1/AE-2, key strength 3).
//
// The entry's stored data is: salt (16 bytes) | password verifier (2 bytes) | encrypted data |
// authentication code (10 bytes). The keys come from PBKDF2-HMAC-SHA1 over the password and
// salt with 1000 iterations: 32 bytes of AES key, 32 bytes of HMAC key, 2 bytes of verifier.
// The data is encrypted with AES in counter mode, the counter being a little-endian integer
// in the block's first 8 bytes starting at 1; the authentication code is the first 10 bytes of
// HMAC-SHA1 over the encrypted data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace app::zip {

// A password's HMAC-SHA1 key pads, hashed once: every key derivation under it then costs two
// SHA-1 blocks per PBKDF2 iteration, instead of a full HMAC set-up per entry and iteration.
// Immutable after construction; one may serve any number of threads.
class PasswordKeys {
 public:
  explicit PasswordKeys(std::string_view password);

  // PBKDF2-HMAC-SHA1 of the password over `salt` (at most 32 bytes) with `iterations`,
  // `out_size` bytes into `out`.
  void pbkdf2(const std::uint8_t* salt, std::size_t salt_size, int iterations,
              std::uint8_t* out, std::size_t out_size) const;

 private:
  std::array<std::uint32_t, 5> inner_{};  // SHA-1 state after the key XOR ipad block
  std::array<std::uint32_t, 5> outer_{};  // and after the key XOR opad block
};

class WinZipAesEncryptor {
 public:
  static constexpr std::size_t kSaltSize = 16;
  static constexpr std::size_t kVerifierSize = 2;
  static constexpr std::size_t kMacSize = 10;
  static constexpr std::uint8_t kStrength = 3;  // AES-256

  using Salt = std::array<std::uint8_t, kSaltSize>;

  // Draws a fresh random salt (OpenSSL's CSPRNG) and derives the keys. Throws
  // std::runtime_error when the random source or the cipher set-up fails.
  explicit WinZipAesEncryptor(const PasswordKeys& password);
  // Uses the given salt (known-answer tests only: a salt must never be reused).
  WinZipAesEncryptor(const PasswordKeys& password, const Salt& salt);
  ~WinZipAesEncryptor();
  WinZipAesEncryptor(const WinZipAesEncryptor&) = delete;
  WinZipAesEncryptor& operator=(const WinZipAesEncryptor&) = delete;

  const Salt& salt() const { return salt_; }
  const std::array<std::uint8_t, kVerifierSize>& verifier() const { return verifier_; }

  // Encrypts `size` bytes in place, continuing the key stream of earlier calls, and feeds the
  // result to the authentication code.
  void encrypt(std::uint8_t* data, std::size_t size);

  // The authentication code over everything encrypted so far; call once, at the end.
  std::array<std::uint8_t, kMacSize> finish();

 private:
  struct Impl;
  void init(const PasswordKeys& password);
  void refill_keystream();

  Salt salt_{};
  std::array<std::uint8_t, kVerifierSize> verifier_{};
  std::unique_ptr<Impl> impl_;
};

}  // namespace app::zip
