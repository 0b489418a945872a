// Shared text helpers and the Python-form JSON writer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/utils/pyjson.h"
#include "app/utils/text.h"
#include "support/temp_dir.h"

namespace {

TEST(Text, CodePointLengthAndSlice) {
  const std::string bengali = "\u0995\u09cd\u09b7a";  // 4 code points, 10 bytes
  EXPECT_EQ(app::text::length(bengali), 4u);
  EXPECT_EQ(app::text::slice(bengali, 0, 3), "\u0995\u09cd\u09b7");
  EXPECT_EQ(app::text::slice(bengali, 3), "a");
  EXPECT_EQ(app::text::slice(bengali, 9, 12), "");
  EXPECT_EQ(app::text::length("\xff\xfe"), 2u);  // invalid bytes count one each
  EXPECT_EQ(app::text::encode(app::text::decode("a\U0001F600")), "a\U0001F600");
}

TEST(Text, PythonStrip) {
  EXPECT_EQ(app::text::strip("\x1c\u0085 a b\u00a0\u202f\u3000"), "a b");
  EXPECT_EQ(app::text::strip("\u200b x"), "\u200b x");  // zero-width space is not white space
  EXPECT_EQ(app::text::strip(""), "");
}

TEST(Text, FileSuffix) {
  const struct {
    const char* name;
    const char* suffix;
  } cases[] = {{"archive.tar.gz", ".gz"}, {".env", ""},       {"notes.", ""},
               {"receipt (2).jpg", ".jpg"}, {"README", ""}, {"a.PNG", ".PNG"}};
  for (const auto& c : cases) EXPECT_EQ(app::text::file_suffix(c.name), c.suffix) << c.name;
  EXPECT_EQ(app::text::file_stem("archive.tar.gz"), "archive.tar");
}

TEST(PyJson, ByteIdenticalToPythonJsonDumps) {
  nlohmann::ordered_json value;
  value["zeta"] = "\u09ac\u09be\u0982\u09b2\u09be C:\\\u09ab\u09be\u0987\u09b2";
  value["list"] = {1, 2.5, nullptr, true};
  value["ctl"] = "x\x7f\U0001F600\"\\/\n\t";
  value["big"] = 1e16;
  value["whole"] = 50.0;
  value["tiny"] = 1e-05;
  value["empty"] = nlohmann::ordered_json::object();
  const std::string ours = app::pyjson::dumps(value);
  // The independent oracle: python3's json.dumps of the same document, key order kept.
  const std::string python = testing_support::run_command(
      "python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])), end=\"\")' " +
      testing_support::shell_quote(value.dump()));
  EXPECT_EQ(ours, python);
}

TEST(PyJson, FloatsAsPythonReprWritesThem) {
  // Where a merely round-tripping form differs from Python's: the switch to exponents at 1e16,
  // and the nearest of the shortest digit strings.
  const nlohmann::ordered_json values = {1e15,   2432294487063879.5, 753070963561186.8,
                                         -579990128027412.2, 1e16, -2.066390506984397e+16,
                                         1e-4,   1.5e-5, 5e-324, -0.0, 0.1 + 0.2, 1e22};
  const std::string python = testing_support::run_command(
      "python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])), end=\"\")' " +
      testing_support::shell_quote(values.dump()));
  EXPECT_EQ(app::pyjson::dumps(values), python);
}

}  // namespace
