#include "app/printing/documents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "support/temp_dir.h"

#include <string>

namespace {

using app::printing::_sanitize_filename;

TEST(SanitizeFilename, KeepsSafeNamesAndCollapsesRuns) {
  const std::pair<const char*, const char*> cases[] = {
      {"INV-001", "INV-001"},
      {"monthly-report-2026-01", "monthly-report-2026-01"},
      {"INV/2026/001", "INV_2026_001"},
      {"Bill No. 5", "Bill_No_5"},
      {"a.b.c", "a_b_c"},
      {"INV 001 (copy)", "INV_001_copy"},
      {"a  b", "a_b"},
      {"a_ b", "a__b"},
      {"__  x  __", "x"},
      {"Caf\xc3\xa9 12", "Caf_12"},
      {"monthly-report-January 2026", "monthly-report-January_2026"},
      {"", "document"},
      {"///", "document"},
      {"\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2", "document"},  // Bengali only
      {"../../etc/passwd", "etc_passwd"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(_sanitize_filename(in), want) << "input: " << in;
  }
}

// The first twelve hex digits of the SHA-256 of `text`, as the system's sha256sum gives them.
std::string sha12(const std::string& text) {
  return testing_support::run_command("printf '%s' " + testing_support::shell_quote(text) + " | sha256sum")
      .substr(0, 12);
}

// `n` in Bengali digits (U+09E6 + digit), at least `width` of them.
std::string bengali_number(int n, int width) {
  std::string ascii = std::to_string(n);
  if (static_cast<int>(ascii.size()) < width) ascii.insert(0, width - ascii.size(), '0');
  std::string out;
  for (const char d : ascii) out += std::string("\xe0\xa7") + static_cast<char>(0xa6 + (d - '0'));
  return out;
}

TEST(BillFileStem, KeptNamesStayAndChangedOrLongOnesGetADigest) {
  using app::printing::bill_file_stem;
  using app::printing::MAX_DOCUMENT_STEM;
  const std::string longest(MAX_DOCUMENT_STEM, 'A');
  for (const std::string& kept : {std::string("INV-001"), std::string("INV_2026_001"), longest}) {
    EXPECT_EQ(bill_file_stem(kept), kept);
  }
  const std::string bengali = "\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2-\xe0\xa7\xa6\xe0\xa7\xa6\xe0\xa7\xa7";
  const std::string bengali_letters = "\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2";
  const std::string mixed = "INV-\xe0\xa7\xa8\xe0\xa7\xa6\xe0\xa7\xa8\xe0\xa7\xac/\xe0\xa7\xaf";
  const std::string too_long = longest + "B";
  const std::string long_with_slash = std::string(MAX_DOCUMENT_STEM - 14, 'C') + "/" + std::string(40, 'D');
  const std::pair<std::string, std::string> changed[] = {
      {"INV/2026/001", "INV_2026_001-" + sha12("INV/2026/001")},
      // Bengali digits are written as ASCII digits; the letters fall under the rule.
      {bengali, "001-" + sha12(bengali)},
      {mixed, "INV-2026_9-" + sha12(mixed)},
      {bengali_letters, "document-" + sha12(bengali_letters)},
      {too_long, std::string(MAX_DOCUMENT_STEM - 13, 'A') + "-" + sha12(too_long)},
      // A cut that would end on the "_" of the slash drops it.
      {long_with_slash, std::string(MAX_DOCUMENT_STEM - 14, 'C') + "-" + sha12(long_with_slash)},
  };
  for (const auto& [number, want] : changed) {
    const std::string stem = bill_file_stem(number);
    EXPECT_EQ(stem, want);
    EXPECT_LE(stem.size(), MAX_DOCUMENT_STEM);
  }
}

// An office's whole run of Bengali-numbered bills gets one file each: told apart by their
// digits, and, where only Bengali letters differ, by the digest alone.
TEST(BillFileStem, TenThousandBengaliNumberedBillsHaveDistinctNames) {
  using app::printing::bill_file_stem;
  const std::string letters[] = {"\xe0\xa6\x95", "\xe0\xa6\x96", "\xe0\xa6\x97", "\xe0\xa6\x98",
                                 "\xe0\xa6\x9a", "\xe0\xa6\x9b", "\xe0\xa6\x9c", "\xe0\xa6\x9d",
                                 "\xe0\xa6\xa4", "\xe0\xa6\xa5"};
  std::set<std::string> by_digits;
  std::set<std::string> by_letters;
  for (int i = 0; i < 10000; ++i) {
    by_digits.insert(bill_file_stem("\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2-" + bengali_number(i, 4)));
    std::string word;  // i written with ten Bengali letters for its digits
    for (const char d : std::to_string(i)) word += letters[d - '0'];
    by_letters.insert(bill_file_stem(word));
  }
  EXPECT_EQ(by_digits.size(), 10000u);
  EXPECT_EQ(by_letters.size(), 10000u);
  EXPECT_EQ(bill_file_stem("\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2-" + bengali_number(42, 4)).substr(0, 5),
            "0042-");
}

TEST(DocumentsDir, CreatedInsideDataFolderAndStable) {
  testing_support::TempDataDir data;
  const auto first = app::printing::_documents_dir();
  EXPECT_EQ(first, data.path() / "documents");
  EXPECT_TRUE(std::filesystem::is_directory(first));
  EXPECT_EQ(app::printing::_documents_dir(), first);
}

TEST(DocumentsDir, FileInTheWayIsAnError) {
  testing_support::TempDataDir data;
  std::FILE* f = std::fopen((data.path() / "documents").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_THROW(app::printing::_documents_dir(), std::filesystem::filesystem_error);
}

}  // namespace
