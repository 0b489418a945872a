// The unpack step of our Tk build (third_party/tk/build-tk.sh): the tarball must match its
// checksum and the patch must apply exactly, else the step fails, leaves no stamp and keeps
// the tree of the previous build.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::run_command;
using testing_support::shell_quote;
using testing_support::TempDir;
using testing_support::write_file_bytes;

namespace {

const char kGoodPatch[] =
    "--- a/README.md\n"
    "+++ b/README.md\n"
    "@@ -1,3 +1,4 @@\n"
    "+patched by the test\n"
    " # README:  Tk\n"
    " \n"
    " This is the **Tk 8.6.13** source distribution.\n";

// The same hunk against a line the README does not have.
const char kStalePatch[] =
    "--- a/README.md\n"
    "+++ b/README.md\n"
    "@@ -1,3 +1,4 @@\n"
    "+patched by the test\n"
    " # README:  Tk\n"
    " \n"
    " This is the **Tk 8.6.12** source distribution.\n";

struct UnpackCase {
  const char* name;
  bool corrupt_tarball;
  const char* patch;
  bool succeeds;
  const char* message;  // in the output when it fails
};

}  // namespace

TEST(TkUnpack, ChecksumAndPatchGateTheTree) {
  const fs::path vendor = testing_support::source_dir() / "third_party" / "tk";
  const fs::path tarball = vendor / "tk8.6_8.6.13.orig.tar.gz";
  const UnpackCase cases[] = {
      {"good", false, kGoodPatch, true, ""},
      {"one byte of the tarball changed", true, kGoodPatch, false, "checksum"},
      {"patch made for another release", false, kStalePatch, false, "does not apply"},
  };
  for (const UnpackCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path source = tarball;
    if (c.corrupt_tarball) {
      std::string bytes = read_all(tarball);
      ASSERT_FALSE(bytes.empty());
      bytes[bytes.size() / 2] ^= 0x01;
      source = dir.path() / "tk8.6_8.6.13.orig.tar.gz";
      write_file_bytes(source, bytes);
    }
    write_file_bytes(dir.path() / "test.patch", c.patch);
    const fs::path parent = dir.path() / "src";
    const fs::path stamp = dir.path() / "unpacked.stamp";
    write_file_bytes(parent / "tk8.6.13" / "previous-build", "kept");
    const std::string output = run_command(
        shell_quote((vendor / "build-tk.sh").string()) + " unpack " + shell_quote(source.string()) + " " +
        shell_quote((vendor / "tk8.6_8.6.13.orig.tar.gz.sha256").string()) + " " +
        shell_quote(parent.string()) + " " + shell_quote(stamp.string()) + " " +
        shell_quote((dir.path() / "test.patch").string()) + " 2>&1; echo \"exit $?\"");
    if (c.succeeds) {
      EXPECT_NE(output.find("exit 0"), std::string::npos) << output;
      EXPECT_TRUE(fs::exists(stamp));
      EXPECT_EQ(read_all(parent / "tk8.6.13" / "README.md").rfind("patched by the test\n", 0), 0u);
      EXPECT_TRUE(fs::exists(parent / "tk8.6.13" / "generic" / "tk.h"));
      EXPECT_FALSE(fs::exists(parent / "tk8.6.13" / "previous-build"));
      // The tarball's owner (uid 15399) is not kept, even for root: in a user namespace it
      // cannot be, and the build's files are ours.
      struct stat st {};
      ASSERT_EQ(::stat((parent / "tk8.6.13" / "README.md").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, ::geteuid());
    } else {
      EXPECT_EQ(output.find("exit 0"), std::string::npos) << output;
      EXPECT_NE(output.find(c.message), std::string::npos) << output;
      EXPECT_FALSE(fs::exists(stamp));
      EXPECT_EQ(read_all(parent / "tk8.6.13" / "previous-build"), "kept");
    }
  }
}

namespace {

// The dynamic section's search paths of `file`, as readelf -d shows them: "RPATH [..]" and
// "RUNPATH [..]" lines.
std::string search_paths(const fs::path& file) {
  const std::string out = run_command("readelf -d " + shell_quote(file.string()) + " | grep -E 'R(UN)?PATH' || true");
  std::string paths;
  for (std::size_t at = 0; (at = out.find('(', at)) != std::string::npos; ++at) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    paths += line.substr(1, line.find(')') - 1) + " " + line.substr(line.find('[')) + "\n";
  }
  return paths;
}

}  // namespace

// Our libtk names no folder of the build machine; the programs find it beside themselves
// through an RPATH, which the loader searches before LD_LIBRARY_PATH (a RUNPATH comes after).
TEST(TkBuild, TheLibraryCarriesNoSearchPathAndProgramsAnRpathOfTheirOwn) {
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  EXPECT_EQ(search_paths(bin.parent_path() / "tk" / "lib" / "libtk8.6.so"), "");
  for (const char* program : {"halvory-tarnlow", "test_vendor"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(search_paths(bin / program), "RPATH [$ORIGIN/../tk/lib]\n");
  }
  EXPECT_EQ(search_paths(bin.parent_path() / "tk" / "bin" / "wish8.6"), "RPATH [$ORIGIN/../lib]\n");
}
