#include "app/printing/documents.h"

#include <gtest/gtest.h>

#include <cstdio>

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

// The first six hex digits of the SHA-256 of `text`, as the system's sha256sum gives them.
std::string sha6(const std::string& text) {
  return testing_support::run_command("printf '%s' " + testing_support::shell_quote(text) + " | sha256sum")
      .substr(0, 6);
}

TEST(BillFileStem, KeptNamesStayAndChangedOrLongOnesGetADigest) {
  using app::printing::bill_file_stem;
  using app::printing::MAX_DOCUMENT_STEM;
  const std::string longest(MAX_DOCUMENT_STEM, 'A');
  for (const std::string& kept : {std::string("INV-001"), std::string("INV_2026_001"), longest}) {
    EXPECT_EQ(bill_file_stem(kept), kept);
  }
  const std::string bengali = "\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2-\xe0\xa7\xa6\xe0\xa7\xa6\xe0\xa7\xa7";
  const std::string too_long = longest + "B";
  const std::string long_with_slash = std::string(MAX_DOCUMENT_STEM - 8, 'C') + "/" + std::string(40, 'D');
  const std::pair<std::string, std::string> changed[] = {
      {"INV/2026/001", "INV_2026_001-" + sha6("INV/2026/001")},
      {bengali, "document-" + sha6(bengali)},
      {too_long, std::string(MAX_DOCUMENT_STEM - 7, 'A') + "-" + sha6(too_long)},
      // A cut that would end on the "_" of the slash drops it.
      {long_with_slash, std::string(MAX_DOCUMENT_STEM - 8, 'C') + "-" + sha6(long_with_slash)},
  };
  for (const auto& [number, want] : changed) {
    const std::string stem = bill_file_stem(number);
    EXPECT_EQ(stem, want);
    EXPECT_LE(stem.size(), MAX_DOCUMENT_STEM);
  }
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
