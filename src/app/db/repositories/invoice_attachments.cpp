#include "app/db/repositories/invoice_attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
  if (result == file_io::CopyResult::source_changed) throw file_io::SourceChanged(source);
  if (result == file_io::CopyResult::read_failed) throw_errno("Cannot read " + source.string());
  throw_errno("Cannot write the copy in " + directory.string());
}

// The name of the copy under way (or of the removal under way) of attachment `id`.
fs::path partial_path(const fs::path& directory, const std::string& id) {
  return directory / (std::string(kPartialPrefix) + id);
}

// True for the names of partial_path (an id made by ids::new_id) and for those of earlier runs
// (six letters or digits).
bool is_partial_name(const std::string& name) {
  if (!name.starts_with(kPartialPrefix)) return false;
  const std::string_view rest = std::string_view(name).substr(kPartialPrefix.size());
  const auto all = [&](auto pred) { return std::all_of(rest.begin(), rest.end(), pred); };
  if (rest.size() == 6) return all([](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  if (rest.size() != 36) return false;
  for (const std::size_t dash : {8u, 13u, 18u, 23u}) {
    if (rest[dash] != '-') return false;
  }
  return all([](char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool row_exists(const std::string& attachment_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query_one("SELECT 1 AS found FROM invoice_attachments WHERE id = ?", {attachment_id}).has_value();
}

// Settles one ".partial-" file a killed add or removal left: with its row committed, the
// attachment's own name holds the data and the partial name goes; without it, every name of
// that file in the folder goes (the attachment's own name was linked to it before the commit,
// so a file of the same inode is ours). Returns true when the partial name was removed.
bool settle_partial(const fs::path& partial) {
  struct stat st {};
  if (::lstat(partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string id = partial.filename().string().substr(kPartialPrefix.size());
  if (st.st_nlink > 1 && !row_exists(id)) {
    std::error_code ec;
    for (fs::directory_iterator it(partial.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      struct stat other {};
      if (it->path() != partial && ::lstat(it->path().c_str(), &other) == 0 && other.st_ino == st.st_ino &&
          other.st_dev == st.st_dev) {
        ::unlink(it->path().c_str());
      }
    }
  }
  return ::unlink(partial.c_str()) == 0;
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

  // The copy is made under a name of its own row's id, so that until the row is committed the
  // file is recognisable as a copy under way, never mistaken for an attachment.
  const std::string id = ids::new_id();
  const fs::path temp = partial_path(directory, id);
  file_io::Fd out(file_io::create_exclusive(temp, 0600));
  if (out.get() < 0) throw_errno("Cannot write the copy in " + directory.string());
  file_io::RemoveUnlessReleased temp_guard(temp);
  if (const auto result = file_io::copy_data(source.get(), out.get(), cancelled); result != file_io::CopyResult::ok) {
    throw_copy_error(result, source_path, directory);
  }
  if (::fsync(out.get()) != 0 || !out.close()) throw_errno("Cannot write the copy in " + directory.string());

  database::Transaction tx;
  std::set<std::string> paths_in_rows;
  for (const Row& row : tx.db().query(
           "SELECT stored_path FROM invoice_attachments WHERE invoice_id = ?", {invoice_id})) {
    if (auto path = row["stored_path"].text()) paths_in_rows.insert(*path);
  }
  const fs::path dest = free_name(directory, filename, paths_in_rows);
  // The copy gets its final name as a second link, before the row is committed, so a committed
  // row never names a missing file; the partial name goes only after the commit, so a killed
  // run leaves it behind and the next start's remove_leftover_copies() takes both names (no
  // row) or the partial name only (row committed). A failed insert or commit removes both.
  if (::link(temp.c_str(), dest.c_str()) != 0) {
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) throw_errno("Cannot name the copy " + dest.string());
    // A file system without hard links: the copy is renamed to its name before the commit.
    if (!file_io::rename_no_replace(temp, dest)) throw_errno("Cannot name the copy " + dest.string());
    temp_guard.release();
  }
  file_io::RemoveUnlessReleased dest_guard(dest);
  file_io::sync_folder(directory);
  file_io::checkpoint("attachment linked");
  tx.db().execute(
      "INSERT INTO invoice_attachments (id, invoice_id, filename, stored_path, uploaded_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {id, invoice_id, dest.filename().string(), dest.string(), ids::now_iso()});
  tx.commit();
  dest_guard.release();
  file_io::checkpoint("attachment committed");
  return id;  // temp_guard removes the partial name
}

int remove_leftover_copies(fs::file_time_type older_than) {
  int removed = 0;
  std::error_code ec;
  const fs::path root = config::get_app_data_dir() / "attachments";
  for (fs::directory_iterator bills(root, ec), end; !ec && bills != end; bills.increment(ec)) {
    if (!bills->is_directory(ec)) continue;
    std::vector<fs::path> partials;
    std::error_code inner;
    for (fs::directory_iterator files(bills->path(), inner); !inner && files != end; files.increment(inner)) {
      if (is_partial_name(files->path().filename().string())) partials.push_back(files->path());
    }
    for (const fs::path& partial : partials) {
      std::error_code e;
      const auto written = fs::last_write_time(partial, e);
      if (e || written >= older_than) continue;
      try {
        if (settle_partial(partial)) ++removed;
      } catch (const std::exception&) {  // the database cannot tell: left for the next start
      }
    }
  }
  return removed;
}

std::vector<Row> list_for_invoice(const std::string& invoice_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query(
      "SELECT * FROM invoice_attachments WHERE invoice_id = ? ORDER BY uploaded_at ASC",
      {invoice_id});
}

void remove_attachment(const std::string& attachment_id) {
  std::optional<fs::path> stored_path;
  std::optional<fs::path> marker;
  {
    database::Transaction tx;
    const auto row = tx.db().query_one(
        "SELECT invoice_id, stored_path FROM invoice_attachments WHERE id = ?", {attachment_id});
    if (!row) {
      tx.commit();
      return;
    }
    if (const auto path = (*row)["stored_path"].text()) stored_path = fs::path(*path);
    // A second name of the file, of the partial form, marks the removal under way: a run killed
    // after the commit leaves it for remove_leftover_copies(), which then removes the file.
    // Only in the bill's own folder, where that sweep looks, and for an id of the form it knows.
    const auto invoice_id = (*row)["invoice_id"].text();
    if (stored_path && invoice_id && is_plain_component(*invoice_id) &&
        is_partial_name(partial_path({}, attachment_id).string()) &&
        stored_path->parent_path() == config::get_app_data_dir() / "attachments" / *invoice_id &&
        ::link(stored_path->c_str(), partial_path(stored_path->parent_path(), attachment_id).c_str()) == 0) {
      marker = partial_path(stored_path->parent_path(), attachment_id);
    }
    file_io::RemoveUnlessReleased marker_guard(marker.value_or(fs::path()));
    tx.db().execute("DELETE FROM invoice_attachments WHERE id = ?", {attachment_id});
    tx.commit();
    marker_guard.release();
  }
  file_io::checkpoint("attachment removal committed");
  if (stored_path) remove_quietly(*stored_path);
  if (marker) remove_quietly(*marker);
}

}  // namespace app::attachments_repo
