// The ZIP writer checked by independent readers: 7-Zip (7zz), Python's zipfile and bsdtar.

#include "app/zip/zip_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <unistd.h>

#include "app/zip/encode_pool.h"
#include "app/zip/entry_encoder.h"
#include "app/zip/winzip_aes.h"
#include "support/temp_dir.h"
#include "support/zip_readers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::python_zip_extract;
using testing_support::python_zip_listing;
using testing_support::sevenzip_extract;
using testing_support::sevenzip_tests_ok;
using testing_support::TempDir;
using testing_support::write_file_bytes;

std::string read_file(const fs::path& path) { return testing_support::read_file_bytes(path); }

// Compressible text followed by incompressible bytes, `size` bytes in all.
std::string mixed_bytes(std::size_t size, unsigned seed) {
  std::string out;
  while (out.size() < size / 2) out += "Customs duty paid on 40 CTN, 1200 KG. ";
  std::mt19937 rng(seed);
  while (out.size() < size) out.push_back(static_cast<char>(rng() & 0xFF));
  out.resize(size);
  return out;
}

std::string utf8_env() { return "LC_ALL=C.UTF-8 "; }

struct Sample {
  std::string name;
  std::string bytes;
};

std::vector<Sample> samples() {
  return {
      {"database/tarnlow.db", mixed_bytes(app::zip::ZipWriter::kChunkSize + 12345, 1)},
      {"attachments/6f1c/ইনভয়েস স্ক্যান.pdf", mixed_bytes(70000, 2)},
      {"attachments/6f1c/empty.txt", ""},
      {"branding/logo.png", "tiny: 19 bytes long"},
      {"branding/signature.png", mixed_bytes(4096 * 17 + 3, 3)},
  };
}

// Writes `samples` into `zip` through the writer (files in `src` give their times).
void write_samples(const fs::path& zip, const std::vector<Sample>& items, app::zip::ZipWriterOptions options,
                   const fs::path& src) {
  app::zip::ZipWriter writer(zip, std::move(options));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const fs::path file = src / ("f" + std::to_string(i));
    write_file_bytes(file, items[i].bytes);
    writer.add_file(items[i].name, file);
  }
  writer.close();
}

// 7-Zip and a Python decoder (zipfile, hashlib, cryptography, lzma) both extract every sample
// byte for byte; bsdtar lists the names in order. (bsdtar 3.6 cannot decrypt LZMA entries,
// not even 7-Zip's own.)
void expect_independent_readers_extract(const fs::path& zip, const std::string& password,
                                        const std::vector<Sample>& items, const fs::path& work) {
  const fs::path out7 = work / "out7";
  EXPECT_TRUE(sevenzip_tests_ok(zip, password));
  sevenzip_extract(zip, password, out7);
  const fs::path outp = work / "outp";
  python_zip_extract(zip, password, outp);
  std::string names;
  for (const Sample& s : items) {
    EXPECT_EQ(read_file(out7 / s.name), s.bytes) << "7zz: " << s.name;
    EXPECT_EQ(read_file(outp / s.name), s.bytes) << "python: " << s.name;
    names += s.name + "\n";
  }
  EXPECT_EQ(run_command(utf8_env() + "bsdtar -tf " + shell_quote(zip.string())), names);
}

TEST(ZipWriter, IndependentReadersOpenEveryEntryAsAes256Lzma) {
 for (const unsigned threads : {1u, 4u}) {
  SCOPED_TRACE(threads);
  TempDir dir;
  const fs::path zip = dir.path() / "a.zip";
  const auto items = samples();
  write_samples(zip, items, {.password = "office-2026", .threads = threads}, dir.path() / "src");

  expect_independent_readers_extract(zip, "office-2026", items, dir.path());
  EXPECT_FALSE(sevenzip_tests_ok(zip, "wrong"));
  EXPECT_THROW(python_zip_extract(zip, "wrong", dir.path() / "w"), std::runtime_error);

  // 7-Zip's technical listing: every file is AES-256 over LZMA.
  const std::string slt = testing_support::sevenzip("l -slt -poffice-2026 " + shell_quote(zip.string()));
  std::istringstream lines(slt);
  std::string line;
  int methods = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("Method = ", 0) != 0) continue;
    ++methods;
    EXPECT_NE(line.find("AES-256"), std::string::npos) << line;
    EXPECT_NE(line.find("LZMA"), std::string::npos) << line;
  }
  EXPECT_EQ(methods, static_cast<int>(items.size())) << slt;

  // Python's zipfile: names in order, flags, method 99 and the AES extra field.
  const auto listing = python_zip_listing(zip);
  ASSERT_EQ(listing.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& e = listing[i];
    SCOPED_TRACE(items[i].name);
    EXPECT_EQ(e["name"], items[i].name);
    const int flags = e["flag_bits"];
    EXPECT_EQ(flags & 0x1, 0x1);  // encrypted
    EXPECT_EQ(flags & 0x2, 0x2);  // LZMA end marker
    EXPECT_EQ(flags & 0x8, 0);    // no data descriptor: sizes patched in place
    const bool ascii = std::all_of(items[i].name.begin(), items[i].name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_EQ((flags & 0x800) != 0, !ascii);
    EXPECT_EQ(e["compress_type"], 99);
    EXPECT_EQ(e["file_size"], items[i].bytes.size());
    EXPECT_FALSE(e["has_zip64_extra"]);
    ASSERT_TRUE(e["aes"].is_object());
    EXPECT_EQ(e["aes"]["vendor_id"], "AE");
    EXPECT_EQ(e["aes"]["strength"], 3);
    EXPECT_EQ(e["aes"]["method"], 14);
    // AE-2 (no CRC) only for entries too short to hide their CRC.
    EXPECT_EQ(e["aes"]["vendor_version"], items[i].bytes.size() < 20 ? 2 : 1);
  }
 }
}

TEST(ZipWriter, EntriesEncodedAheadAndSpilledToDiskKeepTheirOrder) {
  TempDir dir;
  const fs::path zip = dir.path() / "big.zip";
  std::vector<Sample> items;
  for (int i = 0; i < 9; ++i) {
    // Incompressible entries beyond what a worker keeps in memory, between small ones.
    const std::size_t size = i % 3 == 0 ? (1u << 20) + 65537 : 1000u * i;
    items.push_back({"scans/" + std::to_string(i) + ".jpg", mixed_bytes(size * 2, 100 + i).substr(size)});
  }
  write_samples(zip, items, {.password = "pw", .lzma_preset = 0, .threads = 3}, dir.path() / "src");
  expect_independent_readers_extract(zip, "pw", items, dir.path());
  // The spilled temporary files went with their descriptors.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"big.zip", "out7", "outp", "src"}));
}

// Random bytes (what scans, zips and video look like to LZMA).
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

// CSV-like text.
std::string text_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    out += std::to_string(rng() % 100000) + ",Customs duty,AWB " + std::to_string(rng() % 1000000) +
           ",Chattogram," + std::to_string(rng() % 10000) + ".50\n";
  }
  out.resize(size);
  return out;
}

std::uint64_t total_size(const std::vector<Sample>& items) {
  std::uint64_t n = 0;
  for (const Sample& s : items) n += s.bytes.size();
  return n;
}

TEST(ZipWriter, IncompressibleAndTextFoldersAreReadBackAndSizedAsExpected) {
  // Incompressible files get the cheap LZMA setting, text the full one; both read back, and
  // neither choice costs size. A large file last in the queue is encoded ahead of its turn,
  // and a tiny spool budget sends what waits to temporary files.
  std::vector<Sample> noise;
  std::vector<Sample> text;
  for (int i = 0; i < 12; ++i) {
    const std::size_t size = 300000 + 97000 * i;
    noise.push_back({"scans/" + std::to_string(i) + ".jpg", random_bytes(size, 200 + i)});
    text.push_back({"csv/" + std::to_string(i) + ".csv", text_bytes(size, 300 + i)});
  }
  noise.push_back({"scans/bundle.pdf", random_bytes(app::zip::EncodePool::kLargeEntry + 4321, 7)});
  text.push_back({"csv/all.csv", text_bytes(app::zip::EncodePool::kLargeEntry + 4321, 8)});
  for (const auto* items : {&noise, &text}) {
    SCOPED_TRACE(items->front().name);
    TempDir dir;
    const fs::path zip = dir.path() / "f.zip";
    write_samples(zip, *items, {.password = "pw", .threads = 3, .spool_memory = 64 << 10}, dir.path() / "src");
    expect_independent_readers_extract(zip, "pw", *items, dir.path());
    const double ratio = static_cast<double>(fs::file_size(zip)) / static_cast<double>(total_size(*items));
    if (items == &noise) {
      EXPECT_LT(ratio, 1.02);
    } else {
      EXPECT_LT(ratio, 0.45);
    }
  }
}

TEST(ZipWriter, OnlyNearlyRandomBytesTakeTheCheapLzmaSetting) {
  const struct {
    const char* what;
    std::string bytes;
    bool incompressible;
  } cases[] = {
      {"random", random_bytes(64 << 10, 1), true},
      {"text", text_bytes(64 << 10, 2), false},
      {"half text, half random", mixed_bytes(64 << 10, 3), false},
      {"random but too short to judge", random_bytes(4095, 4), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(app::zip::looks_incompressible(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.incompressible);
  }
}

TEST(ZipWriter, AnEntryBeyond4GiBFromASparseFile) {
  // About a minute and 4.5 GiB of reading; run with TARNLOW_LARGE_ARCHIVE_TEST=1.
  if (std::getenv("TARNLOW_LARGE_ARCHIVE_TEST") == nullptr) GTEST_SKIP() << "TARNLOW_LARGE_ARCHIVE_TEST not set";
  TempDir dir;
  const fs::path big = dir.path() / "big.db";
  const std::uint64_t size = (std::uint64_t{9} << 29) + 12345;  // 4.5 GiB and a bit
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1} << 32, size - 5}) {
      ASSERT_EQ(::pwrite(fd, "data!", 5, static_cast<off_t>(at)), 5);
    }
    ::close(fd);
  }
  const fs::path zip = dir.path() / "big.zip";
  app::zip::ZipWriter writer(zip, {.password = "pw"});
  writer.add_file("database/big.db", big);
  write_file_bytes(dir.path() / "after.txt", "an entry after it, at an offset beyond 4 GiB");
  writer.add_file("after.txt", dir.path() / "after.txt");
  writer.close();
  EXPECT_TRUE(sevenzip_tests_ok(zip, "pw"));
  python_zip_extract(zip, "pw", "-");
  const auto listing = python_zip_listing(zip);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0]["file_size"], size);
  EXPECT_TRUE(listing[0]["has_zip64_extra"]);
}

TEST(ZipWriter, PasswordKeysDeriveAsOpenSslPbkdf2) {
  const app::zip::WinZipAesEncryptor::Salt salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (const std::string password : {std::string("pw"), std::string(64, 'k'), std::string(65, 'k'),
                                     std::string(200, 'x'), std::string("পাসওয়ার্ড ১২৩")}) {
    SCOPED_TRACE(password.size());
    std::array<std::uint8_t, 66> ours{};
    std::array<std::uint8_t, 66> openssl{};
    app::zip::PasswordKeys(password).pbkdf2(salt.data(), salt.size(), 1000, ours.data(), ours.size());
    ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                                     static_cast<int>(salt.size()), 1000, 66, openssl.data()), 1);
    EXPECT_EQ(ours, openssl);
  }
}

TEST(ZipWriter, PasswordsAreTheirExactUtf8Bytes) {
  for (const std::string password : {"   ", "পাসওয়ার্ড ১২৩", "p\"a'ss$`x"}) {
    SCOPED_TRACE(password);
    TempDir dir;
    const fs::path zip = dir.path() / "p.zip";
    const std::vector<Sample> items = {{"x/data.bin", mixed_bytes(50000, 7)}};
    write_samples(zip, items, {.password = password}, dir.path() / "src");
    expect_independent_readers_extract(zip, password, items, dir.path());
    // A trimmed or otherwise altered password does not open it.
    EXPECT_FALSE(sevenzip_tests_ok(zip, password + " "));
  }
}

TEST(ZipWriter, Zip64RecordsAreReadBack) {
  TempDir dir;
  const fs::path zip = dir.path() / "z64.zip";
  const auto items = samples();
  write_samples(zip, items, {.password = "pw", .force_zip64 = true}, dir.path() / "src");
  expect_independent_readers_extract(zip, "pw", items, dir.path());
  const auto listing = python_zip_listing(zip);
  ASSERT_EQ(listing.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_TRUE(listing[i]["has_zip64_extra"]);
    EXPECT_EQ(listing[i]["file_size"], items[i].bytes.size());
  }
  // The end record points through the ZIP64 locator.
  const std::string bytes = read_file(zip);
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
}

TEST(ZipWriter, StreamedEntriesOfUnknownSizeAndTheirTimes) {
  testing_support::ScopedEnv tz("TZ", "Asia/Dhaka");
  tzset();
  TempDir dir;
  const fs::path zip = dir.path() / "s.zip";
  const std::string payload = mixed_bytes(app::zip::ZipWriter::kChunkSize + 1, 9);
  {
    app::zip::ZipWriter writer(zip, {.password = "pw"});
    std::size_t pos = 0;
    // 2026-03-05 14:07:09 in Dhaka (UTC+6); DOS times keep even seconds.
    writer.add({.name = "stream.bin", .mtime = 1772698029}, [&](char* buf, std::size_t cap) {
      const std::size_t n = std::min<std::size_t>({cap, 777777, payload.size() - pos});
      std::memcpy(buf, payload.data() + pos, n);
      pos += n;
      return n;
    });
    writer.close();
  }
  expect_independent_readers_extract(zip, "pw", {{"stream.bin", payload}}, dir.path());
  const auto listing = python_zip_listing(zip);
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0]["date_time"], nlohmann::json({2026, 3, 5, 14, 7, 8}));
  EXPECT_TRUE(listing[0]["has_zip64_extra"]);  // size unknown up front: room reserved
}

TEST(ZipWriter, TimesAZipCannotHoldAreRefused) {
  testing_support::ScopedEnv tz("TZ", "UTC");
  tzset();
  EXPECT_THROW(app::zip::dos_date_time(315532799), std::runtime_error);  // 1979-12-31 23:59:59
  EXPECT_EQ(app::zip::dos_date_time(315532800), (1u << 5 | 1u) << 16);    // 1980-01-01 00:00:00
  EXPECT_THROW(app::zip::dos_date_time(4354819200), std::runtime_error);  // 2108-01-01

  TempDir dir;
  const fs::path old_file = dir.path() / "old.txt";
  write_file_bytes(old_file, "from 1975");
  const timespec times[2] = {{157766400, 0}, {157766400, 0}};  // 1975-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, old_file.c_str(), times, 0), 0);
  app::zip::ZipWriter writer(dir.path() / "t.zip", {.password = "pw"});
  try {
    writer.add_file("old.txt", old_file);
    writer.close();
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("1980"), std::string::npos) << e.what();
  }
}

TEST(ZipWriter, AFailingSourceAbortsTheArchive) {
  TempDir dir;
  app::zip::ZipWriter writer(dir.path() / "f.zip", {.password = "pw"});
  const auto failing = [](char*, std::size_t) -> std::size_t { throw std::runtime_error("disk read error"); };
  EXPECT_THROW(writer.add({.name = "a", .mtime = 1700000000}, failing), std::runtime_error);
  EXPECT_THROW(writer.close(), std::logic_error);
  const auto empty = [](char*, std::size_t) -> std::size_t { return 0; };
  EXPECT_THROW(writer.add({.name = "b", .mtime = 1700000000}, empty), std::logic_error);
  EXPECT_THROW(app::zip::ZipWriter(dir.path() / "e.zip", {.password = ""}), std::invalid_argument);

  // A write failing in the central directory (here at the file size limit, set just below the
  // archive's full size) leaves the archive unusable: a second close() must not finish it.
  const fs::path src = dir.path() / "src.txt";
  write_file_bytes(src, "some text to archive");
  {
    app::zip::ZipWriter full(dir.path() / "full.zip", {.password = "pw", .threads = 1});
    full.add_file("src.txt", src);
    full.close();
  }
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  {
    app::zip::ZipWriter cut(dir.path() / "cut.zip", {.password = "pw", .threads = 1});
    cut.add_file("src.txt", src);
    rlimit low = old_limit;
    low.rlim_cur = fs::file_size(dir.path() / "full.zip") - 1;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    EXPECT_THROW(cut.close(), std::system_error);
    EXPECT_THROW(cut.close(), std::logic_error);
    setrlimit(RLIMIT_FSIZE, &old_limit);
  }
  std::signal(SIGXFSZ, old_handler);
}

}  // namespace
