/*
 * Builds shell command lines for outside ZIP tools and runs them through run_command, whose
 * exception on a non-zero exit serves as the failure report. Paths and passwords are quoted one by
 * one, so spaces and quotes in them reach the tool unchanged.
 */
#include "support/zip_readers.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace testing_support {

namespace {

std::string support_script(const char* name) {
  return shell_quote((source_dir() / "tests" / "support" / name).string());
}

}  // namespace

// Error output is merged in, so it appears in the exception text when the command fails. The
// arguments go to the shell as they are; callers quote them.
std::string sevenzip(const std::string& args) { return run_command("LC_ALL=C.UTF-8 7zz " + args + " 2>&1"); }

bool sevenzip_tests_ok(const std::filesystem::path& zip, const std::string& password) {
  try {
    sevenzip("t -p" + shell_quote(password) + " " + shell_quote(zip.string()));
    // Reaching this line means exit status 0; the exception for any other status becomes false.
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void sevenzip_extract(const std::filesystem::path& zip, const std::string& password,
                      const std::filesystem::path& out_dir) {
  sevenzip("x -y -p" + shell_quote(password) + " -o" + shell_quote(out_dir.string()) + " " +
           shell_quote(zip.string()));
}

nlohmann::json python_zip_listing(const std::filesystem::path& zip) {
  // Error output is not merged here, since a stray warning would break the JSON parse.
  return nlohmann::json::parse(
      run_command("/usr/bin/python3 " + support_script("zip_listing.py") + " " + shell_quote(zip.string())));
}

void python_zip_extract(const std::filesystem::path& zip, const std::string& password,
                        const std::filesystem::path& out_dir) {
  run_command("/usr/bin/python3 " + support_script("zip_aes_extract.py") + " " + shell_quote(zip.string()) + " " +
              shell_quote(password) + " " + shell_quote(out_dir.string()) + " 2>&1");
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Unlike read_all, an unreadable file throws here, so it cannot pass for an empty one.
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_support
