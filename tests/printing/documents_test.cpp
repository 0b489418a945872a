#include "app/printing/documents.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/temp_dir.h"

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
