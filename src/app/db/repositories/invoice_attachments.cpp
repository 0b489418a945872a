#include "app/db/repositories/invoice_attachments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "app/config.h"
#include "app/db/repositories/errors.h"
#include "app/utils/file_io.h"
#include "app/utils/ids.h"
#include "app/utils/text.h"

namespace app::attachments_repo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const std::string& what) { file_io::throw_system_error(what, errno); }

bool is_plain_component(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;  // also ".", ".." and hidden names
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The n-th candidate name: the name itself for n = 1, else "stem (n)suffix".
std::string candidate_name(const std::string& filename, int n) {
  if (n == 1) return filename;
  return text::file_stem(filename) + " (" + std::to_string(n) + ")" + text::file_suffix(filename);
}

std::string clean_filename(const fs::path& source_path) {
  std::string name = source_path.filename().string();
  for (char& c : name) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  return name.empty() ? "attachment" : name;
}

// The first free candidate: no entry of that name exists and no row still names its path.
fs::path free_name(const fs::path& directory, const std::string& filename,
                   const std::set<std::string>& paths_in_rows) {
  for (int n = 1;; ++n) {
    const fs::path dest = directory / candidate_name(filename, n);
    if (paths_in_rows.count(dest.string()) == 0 && !entry_exists(dest)) return dest;
  }
}

constexpr std::string_view kPartialPrefix = ".partial-";

[[noreturn]] void throw_copy_error(file_io::CopyResult result, const fs::path& source, const fs::path& directory) {
  if (result == file_io::CopyResult::read_failed) throw_errno("Cannot read " + source.string());
  throw_errno("Cannot write the copy in " + directory.string());
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

fs::path _attachments_dir(const std::string& invoice_id) {
  if (!is_plain_component(invoice_id)) throw repositories::BusinessRuleError(INVALID_FOLDER_ID);
  const fs::path dir = config::get_app_data_dir() / "attachments" / invoice_id;
  try {
    file_io::create_private_folders(dir);
  } catch (const fs::filesystem_error& e) {
    file_io::throw_system_error("Cannot create the folder " + dir.string(), e.code().value());
  }
  return dir;
}

fs::path _unique_dest(const fs::path& directory, const std::string& filename) {
  return free_name(directory, filename, {});
}

std::string add_attachment(const std::string& invoice_id, const fs::path& source_path,
                           const std::atomic<bool>* cancelled) {
  const std::string filename = clean_filename(source_path);
  const file_io::Fd source = file_io::open_regular_file(source_path);
  const fs::path directory = _attachments_dir(invoice_id);

  // The copy is made under a temporary name, so a crash never leaves a partial file that
  // looks like an attachment.
  fs::path temp;
  file_io::Fd out(file_io::create_temp(directory, std::string(kPartialPrefix), temp));
  if (out.get() < 0) throw_errno("Cannot write the copy in " + directory.string());
  file_io::RemoveUnlessReleased temp_guard(temp);
  if (const auto result = file_io::copy_data(source.get(), out.get(), cancelled); result != file_io::CopyResult::ok) {
    throw_copy_error(result, source_path, directory);
  }
  if (::fsync(out.get()) != 0 || !out.close()) throw_errno("Cannot write the copy in " + directory.string());

  const std::string id = ids::new_id();
  database::Transaction tx;
  std::set<std::string> paths_in_rows;
  for (const Row& row : tx.db().query(
           "SELECT stored_path FROM invoice_attachments WHERE invoice_id = ?", {invoice_id})) {
    if (auto path = row["stored_path"].text()) paths_in_rows.insert(*path);
  }
  const fs::path dest = free_name(directory, filename, paths_in_rows);
  // The copy takes its final name before the row is committed: a committed row never names a
  // missing file. Should the insert or the commit fail, the named copy goes again.
  if (!file_io::rename_no_replace(temp, dest)) throw_errno("Cannot name the copy " + dest.string());
  temp_guard.release();
  file_io::RemoveUnlessReleased dest_guard(dest);
  file_io::sync_folder(directory);
  tx.db().execute(
      "INSERT INTO invoice_attachments (id, invoice_id, filename, stored_path, uploaded_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {id, invoice_id, dest.filename().string(), dest.string(), ids::now_iso()});
  tx.commit();
  dest_guard.release();
  return id;
}

int remove_leftover_copies(fs::file_time_type older_than) {
  int removed = 0;
  std::error_code ec;
  const fs::path root = config::get_app_data_dir() / "attachments";
  for (fs::directory_iterator bills(root, ec), end; !ec && bills != end; bills.increment(ec)) {
    if (!bills->is_directory(ec)) continue;
    std::error_code inner;
    for (fs::directory_iterator files(bills->path(), inner); !inner && files != end; files.increment(inner)) {
      const std::string name = files->path().filename().string();
      if (name.rfind(kPartialPrefix, 0) != 0) continue;
      std::error_code e;
      const auto written = fs::last_write_time(files->path(), e);
      if (e || written >= older_than) continue;
      if (fs::remove(files->path(), e)) ++removed;
    }
  }
  return removed;
}

std::vector<Row> list_for_invoice(const std::string& invoice_id) {
  database::Lock lock;
  return lock.db().query(
      "SELECT * FROM invoice_attachments WHERE invoice_id = ? ORDER BY uploaded_at ASC",
      {invoice_id});
}

void remove_attachment(const std::string& attachment_id) {
  std::optional<std::string> stored_path;
  {
    database::Transaction tx;
    const auto row = tx.db().query_one(
        "SELECT stored_path FROM invoice_attachments WHERE id = ?", {attachment_id});
    if (!row) {
      tx.commit();
      return;
    }
    stored_path = (*row)["stored_path"].text();
    tx.db().execute("DELETE FROM invoice_attachments WHERE id = ?", {attachment_id});
    tx.commit();
  }
  if (stored_path) remove_quietly(*stored_path);
}

}  // namespace app::attachments_repo
