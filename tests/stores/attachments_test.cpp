/*
 * Drives the attachment repository against a real database and real folders. A test writes a
 * source file, attaches it to a bill id, then compares the result or exception with the rows in
 * invoice_attachments and the entries of the bill's folder under the app data directory. The rule
 * behind them is that row and file agree: a failed add leaves neither, and two rows do not share a
 * path. Failures are provoked from outside, by SQL triggers, a copy checkpoint hook, pipes, a file
 * size limit or a cancel flag. Row counts are absolute, so each test relies on starting with an
 * empty store.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/config.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/invoice_attachments.h"
#include "app/utils/file_io.h"
#include "store_fixture.h"
#include "support/file_size_limit.h"
#include "support/own_time.h"
#include "support/unwritten_fifo.h"

namespace {

namespace fs = std::filesystem;
namespace attachments = app::attachments_repo;
using app::repositories::BusinessRuleError;

class AttachmentStore : public stores_test::StoreTest {
 protected:
  // Gives each source its own numbered folder, so two calls with the same name yield two files
  // that collide only once they reach the bill's folder. The temporary stream closes at the end of
  // its statement, so the content is written before the path is returned.
  fs::path source(const std::string& name, const std::string& content = "data") {
    const fs::path dir = sources_.path() / std::to_string(++made_);
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  }
  // Takes an id that add_attachment returned: both dereferences need the row to exist and its
  // filename not to be NULL.
  static std::string stored_name(const std::string& attachment_id) {
    return *db().query_one("SELECT filename FROM invoice_attachments WHERE id = ?", {attachment_id})->text("filename");
  }

  testing_support::TempDir sources_;
  int made_ = 0;
};

TEST_F(AttachmentStore, UniqueDestNames) {
  const fs::path dir = sources_.path() / "taken";
  fs::create_directories(dir / "README");  // a folder counts as taken too
  // The number goes before the last extension: "archive.tar.gz" splits into "archive.tar" and
  // ".gz". The dot of ".env" and the one ending "notes." start no extension, so there the number
  // comes last. A " (2)" already in the name is kept as part of it, not counted up.
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"archive.tar.gz", "archive.tar (2).gz"}, {".env", ".env (2)"},
      {"notes.", "notes. (2)"},                 {"README", "README (2)"},
      {"receipt (2).jpg", "receipt (2) (2).jpg"},
  };
  for (const auto& c : cases) {
    // README exists as a folder, so a stream could not be opened under that name.
    if (std::string(c.name) != "README") std::ofstream(dir / c.name) << "x";
    EXPECT_EQ(attachments::_unique_dest(dir, c.name), dir / c.expected) << c.name;
  }
  EXPECT_EQ(attachments::_unique_dest(dir, "free.pdf"), dir / "free.pdf");
  // With (2) taken as well, the search has to go on to (3).
  std::ofstream(dir / "archive.tar (2).gz") << "x";
  EXPECT_EQ(attachments::_unique_dest(dir, "archive.tar.gz"), dir / "archive.tar (3).gz");
}

TEST_F(AttachmentStore, AddNumbersCleansAndCopies) {
  // Numbers are counted per bill: three equal names in bill-1 become plain, (2) and (3), while
  // bill-2 starts with the plain name again.
  const std::string a1 = attachments::add_attachment("bill-1", source("receipt.jpg", "first"));
  const std::string a2 = attachments::add_attachment("bill-1", source("receipt.jpg", "second"));
  const std::string a3 = attachments::add_attachment("bill-1", source("receipt.jpg"));
  const std::string b1 = attachments::add_attachment("bill-2", source("receipt.jpg"));
  EXPECT_EQ(stored_name(a1), "receipt.jpg");
  EXPECT_EQ(stored_name(a2), "receipt (2).jpg");
  EXPECT_EQ(stored_name(a3), "receipt (3).jpg");
  EXPECT_EQ(stored_name(b1), "receipt.jpg");

  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-1";
  // The content ties file to row: the second source lies under the name that the second row holds.
  EXPECT_EQ(testing_support::read_all(folder / "receipt (2).jpg"), "second");
  const auto rows = attachments::list_for_invoice("bill-1");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text("id"), a1);
  EXPECT_EQ(rows[1].text("stored_path"), (folder / "receipt (2).jpg").string());

  // One underscore replaces one refused character, so the length stays: the five characters after
  // x become five underscores.
  EXPECT_EQ(stored_name(attachments::add_attachment("bill-3", source("a:b?.pdf"))), "a_b_.pdf");
  EXPECT_EQ(stored_name(attachments::add_attachment("bill-3", source("x<>\"|*.txt"))), "x_____.txt");
}

TEST_F(AttachmentStore, EmptySourceNameBecomesAttachment) {
  // A path ending in "/" names a folder: the name is "attachment", and reading it fails, so
  // nothing is left behind.
  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-9";
  // The folder exists, so what is refused here is its type, not a missing path.
  EXPECT_THROW(attachments::add_attachment("bill-9", sources_.path().string() + "/"), app::file_io::NotARegularFile);
  EXPECT_FALSE(fs::exists(folder / "attachment"));
  EXPECT_EQ(count("invoice_attachments"), 0);
}

TEST_F(AttachmentStore, RefusesIdsThatAreNotOneFolderName) {
  const fs::path file = source("slip.pdf");
  // The id becomes a folder name below attachments, so an empty id, a dot name or one with a
  // separator could lead to another folder. The last case needs its explicit length of 3: built
  // from the literal alone, the string would end at "a" and be a usable id.
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "../escape", "a/b", "a\\b", ".hidden",
                                                     std::string("a\0b", 3)}) {
    EXPECT_THROW(attachments::add_attachment(id, file), BusinessRuleError) << id;
  }
  EXPECT_EQ(count("invoice_attachments"), 0);
  // Where "../escape" would lead when joined to the attachments folder.
  EXPECT_FALSE(fs::exists(app::config::get_app_data_dir() / "escape"));
}

TEST_F(AttachmentStore, FailuresLeaveNoCopyBehind) {
  EXPECT_THROW(attachments::add_attachment("bill-1", sources_.path() / "missing.pdf"), std::system_error);
  // The first failure comes from the source, this one from the database, when the copy already
  // lies in the folder and has to be taken back.
  db().execute(
      "CREATE TRIGGER no_rows BEFORE INSERT ON invoice_attachments "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(attachments::add_attachment("bill-1", source("slip.pdf")), app::database::DatabaseError);
  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-1";
  // is_empty throws when the folder does not exist, so this also expects the bill's folder itself
  // to have been made and kept.
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(AttachmentStore, VanishedCopyNeverSharesAPathWithItsRow) {
  const std::string old_id = attachments::add_attachment("bill-1", source("slip.pdf", "old"));
  const fs::path old_path = *attachments::list_for_invoice("bill-1")[0].text("stored_path");
  fs::remove(old_path);  // deleted outside the program; the row remains
  const std::string new_id = attachments::add_attachment("bill-1", source("slip.pdf", "new"));
  // The free name has to be sought among the rows as well as the files. The folder alone would
  // offer "slip.pdf" again, and removing the old attachment would then delete the new one's file.
  EXPECT_EQ(stored_name(new_id), "slip (2).pdf");
  attachments::remove_attachment(old_id);  // file already gone: no error
  const fs::path folder = old_path.parent_path();
  EXPECT_EQ(testing_support::read_all(folder / "slip (2).pdf"), "new");
}

TEST_F(AttachmentStore, RemoveDeletesRowThenFile) {
  const std::string id = attachments::add_attachment("bill-1", source("slip.pdf"));
  const fs::path path = *attachments::list_for_invoice("bill-1")[0].text("stored_path");
  // An unknown id is no error and must not touch the files of other rows.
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
  // The iterator leaves out "." and ".." and gives no fixed order, so a caller that expects
  // several names has to sort them.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// SQL file_size(path): the size of the file at `path`, or -1 when there is none. Lets a
// trigger see the folder at the moment a row is inserted.
void file_size_function(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* path = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::error_code ec;
  // A NULL argument becomes the empty path, which fails and gives -1 like a missing file. The
  // error_code overload is needed because an exception must not pass through SQLite's C code.
  const auto size = fs::file_size(path != nullptr ? path : "", ec);
  sqlite3_result_int64(context, ec ? -1 : static_cast<sqlite3_int64>(size));
}

TEST_F(AttachmentStore, TheCopyHasItsFinalNameBeforeItsRowIsCommitted) {
  // A crash after the commit must never leave a row naming a missing or partial file: when the
  // row goes in, its whole copy already lies under the stored path.
  ASSERT_EQ(sqlite3_create_function(db().handle(), "file_size", 1, SQLITE_UTF8, nullptr, file_size_function,
                                    nullptr, nullptr),
            SQLITE_OK);
  // The trigger refuses the row unless the file is exactly 100000 bytes at that moment: a missing
  // copy gives -1, a partial one a smaller number. It also refuses the 1-byte short.pdf further
  // down, although that copy is complete.
  db().execute(
      "CREATE TRIGGER whole_copy BEFORE INSERT ON invoice_attachments "
      "WHEN file_size(NEW.stored_path) <> 100000 BEGIN SELECT RAISE(ABORT, 'copy not in place'); END");
  const std::string id = attachments::add_attachment("bill-1", source("slip.pdf", std::string(100000, 'x')));
  const fs::path stored = *attachments::list_for_invoice("bill-1").at(0).text("stored_path");
  EXPECT_EQ(stored.filename(), "slip.pdf");
  // Comparing the whole folder also shows that no partial name is left beside the finished copy.
  EXPECT_EQ(names_in(stored.parent_path()), std::vector<std::string>{"slip.pdf"});
  EXPECT_FALSE(id.empty());

  // A refused row takes its named copy with it.
  EXPECT_THROW(attachments::add_attachment("bill-1", source("short.pdf", "x")), app::database::DatabaseError);
  EXPECT_EQ(names_in(stored.parent_path()), std::vector<std::string>{"slip.pdf"});
}

// What a killed add or removal leaves is settled by its row: a partial name whose row never
// committed goes with the attachment name linked to it; with its row committed, only the
// partial name goes. A copy under way, old-form leftovers aside, and every name not ours stay.
TEST_F(AttachmentStore, LeftoverPartialCopiesAreSettledByTheirRowsAtTheNextStart) {
  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-1";
  const std::string kept_id = attachments::add_attachment("bill-1", source("kept.pdf"));
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The time is set after the stream has closed, because a later write would bring it back to now.
  const auto old_file = [&](const std::string& name, const std::string& content) {
    std::ofstream(folder / name) << content;
    fs::last_write_time(folder / name, an_hour_ago);
  };
  // A hard link is a second name for the same file, so both names share content and modification
  // time: slip.pdf is as old as its partial name.
  const auto second_name = [&](const std::string& name, const std::string& other) {
    fs::create_hard_link(folder / name, folder / other);
  };
  // A copy linked under its name whose row never committed.
  old_file(".partial-0b5e4a36-9c1d-4e8f-a2b3-c4d5e6f70819", "uncommitted");
  second_name(".partial-0b5e4a36-9c1d-4e8f-a2b3-c4d5e6f70819", "slip.pdf");
  // The committed attachment with its partial name still there.
  second_name("kept.pdf", ".partial-" + kept_id);
  // kept.pdf was copied a moment ago. Setting its time ages the partial name too, since both are
  // one file; otherwise it would pass for a copy under way.
  fs::last_write_time(folder / "kept.pdf", an_hour_ago);
  old_file(".partial-AbC123", "half a copy of an earlier run");
  old_file(".partial-notes.txt", "the user's");  // not of our form
  old_file("orphan.pdf", "no row names it, but it is not of our form");
  // The dividing line between leftovers and running copies: files aged an hour lie before it, the
  // one written next lies after it and must stay.
  const auto started = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  std::ofstream(folder / ".partial-1c6f5b47-ad2e-4f90-b3c4-d5e6f708192a") << "copy under way";

  // Four names disappear but three are counted: the uncommitted partial, the one of kept.pdf and
  // ".partial-AbC123". slip.pdf goes along with its partial name and adds nothing to the count.
  EXPECT_EQ(attachments::remove_leftover_copies(started), 3);
  auto names = names_in(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".partial-1c6f5b47-ad2e-4f90-b3c4-d5e6f708192a", ".partial-notes.txt",
                                             "kept.pdf", "orphan.pdf"}));
  // Removing the second name must leave the file itself readable under the first.
  EXPECT_EQ(testing_support::read_all(folder / "kept.pdf"), "data");
  EXPECT_EQ(count("invoice_attachments"), 1);
}

// A source that shrinks while it is copied fails the attachment (no copy with a zero tail).
TEST_F(AttachmentStore, ASourceThatShrinksMeanwhileIsNotAttached) {
  // Static because the hook below captures nothing and could not reach an ordinary local variable.
  static fs::path shrinking;
  shrinking = source("slip.pdf", std::string(3 << 20, 's'));
  app::file_io::set_checkpoint_hook([](std::string_view where) {
    // Cuts the 3 MiB source to 1 MiB in the middle of the copy. Clearing the path makes this
    // happen once and later proves that the checkpoint was reached.
    if (where == "copy slice" && !shrinking.empty()) {
      fs::resize_file(shrinking, 1 << 20);
      shrinking.clear();
    }
  });
  // A copy of the path is passed, since the hook empties `shrinking` while add_attachment is still
  // running.
  const fs::path path = shrinking;
  EXPECT_THROW(attachments::add_attachment("bill-1", path), app::file_io::SourceChanged);
  // The hook would otherwise stay set for the tests that follow. EXPECT_THROW does not leave the
  // test when it fails, so this line is still reached.
  app::file_io::set_checkpoint_hook(nullptr);
  EXPECT_TRUE(shrinking.empty());
  EXPECT_TRUE(fs::is_empty(app::config::get_app_data_dir() / "attachments" / "bill-1"));
  EXPECT_EQ(count("invoice_attachments"), 0);
}

TEST_F(AttachmentStore, PipesAndDevicesAreRefusedWithoutWaiting) {
  const testing_support::UnwrittenFifo pipe(sources_.path() / "slip.pdf");
  const fs::path& fifo = pipe.path();
  struct Case {
    fs::path path;
    const char* kind;
  } cases[] = {{fifo, "a named pipe"}, {"/dev/zero", "a device"}};
  // A plain open of a pipe for reading waits for a writer, and /dev/zero never comes to an end, so
  // the kind of file has to be found out before any copying starts.
  for (const Case& c : cases) {
    const testing_support::OwnTime begun;  // a wait on the pipe counts whole, the machine's load not
    try {
      attachments::add_attachment("bill-1", c.path);
      ADD_FAILURE() << c.path << " was attached";
    } catch (const app::file_io::NotARegularFile& e) {
      EXPECT_EQ(std::string(e.what()), c.path.string() + " is " + c.kind + ", not a regular file.");
    }
    EXPECT_LT(begun.elapsed(), std::chrono::seconds(1)) << c.path;
  }
  EXPECT_EQ(count("invoice_attachments"), 0);
}

TEST_F(AttachmentStore, ASparseFileStaysSparseAndWhole) {
  // 1 GiB with two small data ranges: the copy takes the same size, the same bytes, and
  // about the disk space of its data.
  const fs::path sparse = sources_.path() / "scan.tif";
  {
    const app::file_io::Fd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_EQ(::pwrite(fd.get(), "head", 4, 0), 4);
    // Written at offset 536870912, half way into the file. The stretches before and after it are
    // never written and stay holes; ftruncate then sets the full size without adding data.
    ASSERT_EQ(::pwrite(fd.get(), "middle", 6, 512ll << 20), 6);
    ASSERT_EQ(::ftruncate(fd.get(), 1ll << 30), 0);
  }
  const testing_support::OwnTime begun;  // the copy's own time, a loaded machine's queue for a CPU left out
  attachments::add_attachment("bill-1", sparse);
  const auto took = begun.elapsed();
  const fs::path stored = *attachments::list_for_invoice("bill-1").at(0).text("stored_path");
  struct stat st {};
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1ll << 30);
  // st_blocks counts units of 512 bytes. A full gigabyte would be 2097152 of them, the limit
  // allows 32768, and two small ranges need far fewer.
  EXPECT_LT(st.st_blocks * 512, 16ll << 20) << "the holes were written out";
  EXPECT_LT(took, std::chrono::seconds(5));
  char buf[8] = {};
  const app::file_io::Fd in(::open(stored.c_str(), O_RDONLY));
  ASSERT_EQ(::pread(in.get(), buf, 6, 512ll << 20), 6);
  EXPECT_EQ(std::string(buf, 6), "middle");
  ASSERT_EQ(::pread(in.get(), buf, 4, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "head");
  // The last four bytes lie in the trailing hole. Reading all four as zeros shows that the copy
  // does not stop after its last data.
  ASSERT_EQ(::pread(in.get(), buf, 4, (1ll << 30) - 4), 4);
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
}

TEST_F(AttachmentStore, ACancelledCopyLeavesNothing) {
  // Set before the call, so the copy is already cancelled when it begins; the bill's folder is
  // still made, as is_empty below needs it.
  const std::atomic<bool> cancelled{true};
  EXPECT_THROW(attachments::add_attachment("bill-1", source("slip.pdf"), &cancelled), app::file_io::CopyCancelled);
  EXPECT_TRUE(fs::is_empty(app::config::get_app_data_dir() / "attachments" / "bill-1"));
  EXPECT_EQ(count("invoice_attachments"), 0);
}

TEST_F(AttachmentStore, AFolderThatRefusesTheCopyIsNamed) {
  // A bill folder where even root cannot create a file.
  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-1";
  // Makes only the parent, because the bill's own folder is to be a symbolic link.
  fs::create_directories(folder.parent_path());
  const auto refusing = testing_support::folder_refusing_new_files();
  if (!refusing) GTEST_SKIP() << "no sysfs here";
  fs::create_directory_symlink(*refusing, folder);
  try {
    attachments::add_attachment("bill-1", source("name with spaces.pdf"));
    ADD_FAILURE() << "attached";
  } catch (const std::system_error& e) {
    // The message has to name the bill's folder as the program knows it, not the target of the
    // link.
    EXPECT_EQ(std::string(e.what()), "Cannot write the copy in " + folder.string() + ": Permission denied");
  }
}

TEST_F(AttachmentStore, ACopyStoppedByTheFileSizeLimitNamesItAndLeavesNothing) {
  // 204800 bytes against a limit of 65536, so the write breaks off part way. The source is made
  // first because the limit would stop this write as well.
  const fs::path big = source("scan.pdf", std::string(200 << 10, 'x'));
  const fs::path folder = app::config::get_app_data_dir() / "attachments" / "bill-1";
  try {
    // Lives inside the try block, so it ends before the handler runs and the second attempt below
    // is free of it.
    const testing_support::ScopedFileSizeLimit limit(64 << 10);
    attachments::add_attachment("bill-1", big);
    ADD_FAILURE() << "attached";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write the copy in " + folder.string() +
                                         ": a limit on the size of files (64 KB, ulimit -f) stopped the write");
    // Callers can tell this case by its code, without reading the text.
    EXPECT_EQ(e.code(), std::errc::file_too_large);
  }
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(count("invoice_attachments"), 0);
  // Within the limit the same file is attached whole.
  const std::string id = attachments::add_attachment("bill-1", big);
  EXPECT_EQ(fs::file_size(folder / stored_name(id)), 200u << 10);
}

TEST_F(AttachmentStore, ASourcePathHoldingANulByteIsRefused) {
  const fs::path real = source("slip.pdf");
  // The length of 5 keeps the NUL and ".exe" in the path. A C call such as open would stop at the
  // NUL and read the real slip.pdf, a file other than the one the path names.
  const fs::path with_nul(real.string() + std::string("\0.exe", 5));
  EXPECT_THROW(attachments::add_attachment("bill-1", with_nul), std::system_error);
  EXPECT_EQ(count("invoice_attachments"), 0);
}

}  // namespace
