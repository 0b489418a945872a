#pragma once
// Independent readers of our ZIP archives, for tests: 7-Zip (7zz), Python's zipfile and a
// Python decoder of WinZip AES + LZMA entries (tests/support/zip_aes_extract.py).

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace testing_support {

// Runs `7zz <args>` in a UTF-8 locale and returns its output; throws when it fails.
std::string sevenzip(const std::string& args);

// True when `7zz t` with `password` finds the archive sound.
bool sevenzip_tests_ok(const std::filesystem::path& zip, const std::string& password);

// 7zz x into `out_dir`; throws when it fails.
void sevenzip_extract(const std::filesystem::path& zip, const std::string& password,
                      const std::filesystem::path& out_dir);

// Python's zipfile listing: one object per entry in archive order (see zip_listing.py).
nlohmann::json python_zip_listing(const std::filesystem::path& zip);

// The Python decoder extracts every entry into `out_dir`; throws when it fails.
void python_zip_extract(const std::filesystem::path& zip, const std::string& password,
                        const std::filesystem::path& out_dir);

std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace testing_support
