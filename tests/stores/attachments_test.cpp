#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/invoice_attachments.h"
#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace attachments = app::attachments_repo;
using app::repositories::BusinessRuleError;

class AttachmentStore : public stores_test::StoreTest {
 protected:
  fs::path source(const std::string& name, const std::string& content = "data") {
    const fs::path dir = sources_.path() / std::to_string(++made_);
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  }
  static std::string stored_name(const std::string& attachment_id) {
    return *db().query_one("SELECT filename FROM invoice_attachments WHERE id = ?", {attachment_id})->text("filename");
  }

  testing_support::TempDir sources_;
  int made_ = 0;
};

TEST_F(AttachmentStore, UniqueDestNames) {
  const fs::path dir = sources_.path() / "taken";
  fs::create_directories(dir / "README");  // a folder counts as taken too
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"archive.tar.gz", "archive.tar (2).gz"}, {".env", ".env (2)"},
      {"notes.", "notes. (2)"},                 {"README", "README (2)"},
      {"receipt (2).jpg", "receipt (2) (2).jpg"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) != "README") std::ofstream(dir / c.name) << "x";
    EXPECT_EQ(attachments::_unique_dest(dir, c.name), dir / c.expected) << c.name;
  }
  EXPECT_EQ(attachments::_unique_dest(dir, "free.pdf"), dir / "free.pdf");
  std::ofstream(dir / "archive.tar (2).gz") << "x";
  EXPECT_EQ(attachments::_unique_dest(dir, "archive.tar.gz"), dir / "archive.tar (3).gz");
}

TEST_F(AttachmentStore, AddNumbersCleansAndCopies) {
  const std::string a1 = attachments::add_attachment("bill-1", source("receipt.jpg", "first"));
  const std::string a2 = attachments::add_attachment("bill-1", source("receipt.jpg", "second"));
  const std::string a3 = attachments::add_attachment("bill-1", source("receipt.jpg"));
  const std::string b1 = attachments::add_attachment("bill-2", source("receipt.jpg"));
  EXPECT_EQ(stored_name(a1), "receipt.jpg");
  EXPECT_EQ(stored_name(a2), "receipt (2).jpg");
  EXPECT_EQ(stored_name(a3), "receipt (3).jpg");
  EXPECT_EQ(stored_name(b1), "receipt.jpg");

  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-1";
  EXPECT_EQ(testing_support::read_all(folder / "receipt (2).jpg"), "second");
  const auto rows = attachments::list_for_invoice("bill-1");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text("id"), a1);
  EXPECT_EQ(rows[1].text("stored_path"), (folder / "receipt (2).jpg").string());

  EXPECT_EQ(stored_name(attachments::add_attachment("bill-3", source("a:b?.pdf"))), "a_b_.pdf");
  EXPECT_EQ(stored_name(attachments::add_attachment("bill-3", source("x<>\"|*.txt"))), "x_____.txt");
}

TEST_F(AttachmentStore, EmptySourceNameBecomesAttachment) {
  // A path ending in "/" names a folder: the name is "attachment", and reading it fails, so
  // nothing is left behind.
  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-9";
  EXPECT_THROW(attachments::add_attachment("bill-9", sources_.path().string() + "/"), std::system_error);
  EXPECT_FALSE(fs::exists(folder / "attachment"));
  EXPECT_EQ(count("invoice_attachments"), 0);
}

TEST_F(AttachmentStore, RefusesIdsThatAreNotOneFolderName) {
  const fs::path file = source("slip.pdf");
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "../escape", "a/b", "a\\b", ".hidden",
                                                     std::string("a\0b", 3)}) {
    EXPECT_THROW(attachments::add_attachment(id, file), BusinessRuleError) << id;
  }
  EXPECT_EQ(count("invoice_attachments"), 0);
  EXPECT_FALSE(fs::exists(app::config::get_app_data_dir() / "escape"));
}

TEST_F(AttachmentStore, FailuresLeaveNoCopyBehind) {
  EXPECT_THROW(attachments::add_attachment("bill-1", sources_.path() / "missing.pdf"), std::system_error);
  db().execute(
      "CREATE TRIGGER no_rows BEFORE INSERT ON invoice_attachments "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(attachments::add_attachment("bill-1", source("slip.pdf")), app::database::DatabaseError);
  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-1";
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(AttachmentStore, VanishedCopyNeverSharesAPathWithItsRow) {
  const std::string old_id = attachments::add_attachment("bill-1", source("slip.pdf", "old"));
  const fs::path old_path = *attachments::list_for_invoice("bill-1")[0].text("stored_path");
  fs::remove(old_path);  // deleted outside the program; the row remains
  const std::string new_id = attachments::add_attachment("bill-1", source("slip.pdf", "new"));
  EXPECT_EQ(stored_name(new_id), "slip (2).pdf");
  attachments::remove_attachment(old_id);  // file already gone: no error
  const fs::path folder = old_path.parent_path();
  EXPECT_EQ(testing_support::read_all(folder / "slip (2).pdf"), "new");
}

TEST_F(AttachmentStore, RemoveDeletesRowThenFile) {
  const std::string id = attachments::add_attachment("bill-1", source("slip.pdf"));
  const fs::path path = *attachments::list_for_invoice("bill-1")[0].text("stored_path");
  attachments::remove_attachment("no such id");
  EXPECT_TRUE(fs::exists(path));
  attachments::remove_attachment(id);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(attachments::list_for_invoice("bill-1").empty());
  EXPECT_TRUE(fs::is_directory(path.parent_path()));  // the empty folder stays
}

// Every entry name in `folder`.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST_F(AttachmentStore, ACopyUnderWayNeverCarriesItsFinalName) {
  // A FIFO source keeps the copy in the middle for as long as the test wants: what a crash or
  // power cut at that moment would leave behind is what the folder holds now.
  const fs::path fifo = sources_.path() / "slip.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string id;
  // Joined however the block below ends: its writer closes the FIFO first, so the copy ends.
  std::jthread adder([&] { id = attachments::add_attachment("bill-1", fifo); });
  {
    std::ofstream writer(fifo, std::ios::binary);
    writer << std::string(100000, 'x') << std::flush;
    const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-1";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (names_in(folder).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto during = names_in(folder);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].rfind(".partial-", 0), 0u) << during[0];
    EXPECT_EQ(count("invoice_attachments"), 0);
    writer << "end";
  }
  adder.join();
  const fs::path stored = *attachments::list_for_invoice("bill-1")[0].text("stored_path");
  EXPECT_EQ(names_in(stored.parent_path()), std::vector<std::string>{"slip.pdf"});
  EXPECT_EQ(testing_support::read_all(stored), std::string(100000, 'x') + "end");
  EXPECT_FALSE(id.empty());
}

TEST_F(AttachmentStore, ASourcePathHoldingANulByteIsRefused) {
  const fs::path real = source("slip.pdf");
  const fs::path with_nul(real.string() + std::string("\0.exe", 5));
  EXPECT_THROW(attachments::add_attachment("bill-1", with_nul), std::system_error);
  EXPECT_EQ(count("invoice_attachments"), 0);
}

}  // namespace
