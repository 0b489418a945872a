// Shared text helpers and the Python-form JSON writer.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/utils/json_depth.h"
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

// A field's text made safe to store: valid UTF-8, no control character; each line break of the
// one set (a CR LF pair one) is a blank on one line and a line feed in a field of several
// lines, where a tab stays too.
TEST(Text, SafeFieldText) {
  using app::text::FieldLines;
  using namespace std::string_literals;
  const struct {
    std::string typed;
    std::string one_line, several_lines;
  } cases[] = {
      {"NUL\0inside"s, "NULinside", "NULinside"},
      {"a\tb\nc", "a b c", "a\tb\nc"},
      {"a\r\nb\rc", "a b c", "a\nb\nc"},
      {"\x01\x1B[1m\x7F\u0085\u009Fx\x0B\x0C", "[1m x  ", "[1m\nx\n\n"},
      {"House 12, Road 5\vAgrabad, Chattogram\u0085Bangladesh", "House 12, Road 5 Agrabad, Chattogram Bangladesh",
       "House 12, Road 5\nAgrabad, Chattogram\nBangladesh"},
      {"a\fb\x1c" "c\x1d" "d\x1e" "e\u2029f\r\n", "a b c d e f ", "a\nb\nc\nd\ne\nf\n"},
      {"A\xED\xA0\x80Z", "A\uFFFD\uFFFD\uFFFDZ", "A\uFFFD\uFFFD\uFFFDZ"},  // a surrogate is no UTF-8
      {"\xC0\x80|\xFF|\xE0\x80", "\uFFFD\uFFFD|\uFFFD|\uFFFD\uFFFD", "\uFFFD\uFFFD|\uFFFD|\uFFFD\uFFFD"},
      {"রহিম \u00A0\u2028\U0001F600", "রহিম \u00A0 \U0001F600", "রহিম \u00A0\n\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::text::safe_field_text(c.typed), c.one_line) << c.typed;
    EXPECT_EQ(app::text::safe_field_text(c.typed, FieldLines::Several), c.several_lines) << c.typed;
  }
}

// Text as it goes onto paper: a tab and a line break are a blank (a CR LF pair one), every
// other control character is left out, decided by code point (the second byte of "Å" or "অ" is
// no C1 control). A one-word value drops line breaks too.
TEST(Text, PaperText) {
  using namespace std::string_literals;
  const struct {
    std::string stored, printed, word;
  } cases[] = {
      {"PQ\tR", "PQ R", "PQ R"},
      {"A\0B\x1B@C\x1Dv\x7F\nD\r"s, "AB@C v D ", "AB@CvD"},
      {"\u0080x\u0085y\u009F \u00A0", "x y \u00A0", "xy \u00A0"},
      {"Road 5\r\nAgrabad\r\rBD\n\r", "Road 5 Agrabad  BD  ", "Road 5AgrabadBD"},
      {"a\vb\fc\u2028d\u2029e\x1c\x1d\x1e" "f", "a b c d e   f", "abcdef"},
      {"Uttara\u2029Dhaka\x1c" "1230", "Uttara Dhaka 1230", "UttaraDhaka1230"},
      {"A\x01ir\u0085", "Air ", "Air"},
      {"\u00C5\u0985\u0E85", "\u00C5\u0985\u0E85", "\u00C5\u0985\u0E85"},
      {"a\xC2|\xFF", "a\uFFFD|\uFFFD", "a\uFFFD|\uFFFD"},
      {"\x10\x14\x01", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::text::paper_text(c.stored), c.printed) << c.stored;
    EXPECT_EQ(app::text::paper_word(c.stored), c.word) << c.stored;
  }
  // The first code points of the printed text alone.
  EXPECT_EQ(app::text::paper_text("\x01" "a\r\nb\x02" "c", 3), "a b");
  EXPECT_EQ(app::text::paper_text("\x01" "a\r\nb\x02" "c", 2), "a ");
  EXPECT_EQ(app::text::paper_word("\x01" "a\r\nb\x02" "cd", 3), "abc");
}

// Lines split at each break of the one set, a CR LF pair one, the breaks left out.
TEST(Text, SplitLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(app::text::split_lines("a\r\nb\rc\nd\ve\ff\x1cg\x1dh\x1ei\u0085j\u2028k\u2029l"),
            (Lines{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
  EXPECT_EQ(app::text::split_lines("\r\r\n\x01\t"), (Lines{"", "", "\x01\t"}));
  EXPECT_EQ(app::text::split_lines(""), (Lines{""}));
}

// What prints nothing: blanks, line breaks, control characters and invisible format characters
// alone; anything else visible prints.
TEST(Text, PrintsNothing) {
  for (const std::string nothing : {"", " \r\n", " \x01\x1b\t", "\u200B", "\uFEFF\u00AD", "\u2028\u00A0\u3000",
                                    "\u3164\u115F\U0001BCA0\U000E0041", "\x1c\u0085\x7f"}) {
    EXPECT_TRUE(app::text::prints_nothing(nothing)) << nothing;
  }
  for (const std::string something : {"-", "\u200Bx", "\x01\u09CD", " \u00B7 ", "\xff"}) {
    EXPECT_FALSE(app::text::prints_nothing(something)) << something;
  }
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

// A text of the given size of which only the first page can be read: the rest is mapped
// without access, so reading it ends the process with SIGSEGV.
class FencedText {
 public:
  explicit FencedText(const std::string& text)
      : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))), size_(text.size()), mapped_(size_ + page_) {
    void* base = ::mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED || ::mprotect(base, page_, PROT_READ | PROT_WRITE) != 0) {
      throw std::system_error(errno, std::generic_category(), "mmap");
    }
    base_ = static_cast<char*>(base);
    std::memcpy(base_, text.data(), std::min(page_, size_));
  }
  ~FencedText() { ::munmap(base_, mapped_); }
  FencedText(const FencedText&) = delete;
  FencedText& operator=(const FencedText&) = delete;

  std::string_view text() const { return {base_, size_}; }

 private:
  std::size_t page_;
  std::size_t size_;
  std::size_t mapped_;
  char* base_ = nullptr;
};

TEST(Text, BoundedMessageKeepsAFewLinesAndCutsAtACodePoint) {
  using app::text::bounded_message;
  const std::string bengali = "\u0995\u09be\u09b8\u09cd\u099f\u09ae\u09b8";  // 7 code points
  const struct {
    std::string text;
    std::size_t max_chars;
    std::size_t max_lines;
    std::string want;
  } cases[] = {
      {"Invalid or missing token", 300, 4, "Invalid or missing token"},
      {"abcde", 5, 4, "abcde"},                 // exactly full: nothing cut
      {"abcdef", 5, 4, "abcd\u2026"},           // the ellipsis counts
      {bengali, 4, 4, "\u0995\u09be\u09b8\u2026"},  // whole code points, never half a letter
      {"one\ntwo\nthree\nfour", 300, 2, "one\ntwo\u2026"},
      {"one \n\ntwo", 300, 2, "one\u2026"},     // no blank tail before the ellipsis
      // Every line break ends a line, a CR LF pair once.
      {"one\r\ntwo\u2028three\vfour\x1c" "five", 300, 3, "one\r\ntwo\u2028three\u2026"},
      {"one\u0085two\u2029three", 300, 2, "one\u0085two\u2026"},
      // No line break of any kind just before the ellipsis, cut by length or by lines.
      {"abc\u2028defgh", 5, 4, "abc\u2026"},
      {"abc \u0085\u3000defgh", 7, 4, "abc\u2026"},
      {"one\u0085\u2028two", 300, 2, "one\u2026"},
      {"one\x1c\vtwo", 300, 2, "one\u2026"},
      {"a\xe0\xa6", 300, 4, "a\ufffd\ufffd"},   // a cut sequence comes back valid
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bounded_message(c.text, c.max_chars, c.max_lines), c.want) << c.text;
  }

  // Megabytes or a hundred thousand lines cost no more than the part that is kept: past its
  // first page each text is memory that cannot be read, so a walk on to its end kills the
  // process (checked in a child first).
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "error line " + std::to_string(i) + "\n";
  const FencedText fenced_lines(lines);
  const FencedText fenced_huge(std::string(50u << 20, 'x'));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EXIT(
      {
        bounded_message(fenced_lines.text());
        bounded_message(fenced_huge.text());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string from_lines = bounded_message(fenced_lines.text());
  const std::string from_huge = bounded_message(fenced_huge.text());
  EXPECT_EQ(from_lines, "error line 0\nerror line 1\nerror line 2\nerror line 3\u2026");
  EXPECT_EQ(app::text::length(from_huge), app::text::MAX_MESSAGE_CHARS);
  EXPECT_EQ(app::text::slice(from_huge, app::text::MAX_MESSAGE_CHARS - 1), "\u2026");
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The scan before parsing measures what the parser would build; python3's json module, walking
// the parsed value with a stack of its own, is the oracle.
TEST(JsonDepth, TheScanAgreesWithTheParsedNesting) {
  const std::vector<std::string> texts = {
      "{}", "7", "\"[[[\"", R"({"a": "]]]}}}", "b": [[["x\"[["]]]})", R"(["\\", [["\\\""]]])",
      R"([{"k": {"k": [1, {"k": []}]}}])", nested_arrays(256), nested_arrays(257), "[[]]  ]] [[[[]]]]"};
  const nlohmann::ordered_json valid = [&] {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) list.push_back(texts[i]);
    return list;
  }();
  const std::string depths = testing_support::run_command(
      "python3 -c '\n"
      "import json, sys\n"
      "def depth(v):\n"
      "    most, stack = 0, [(v, 0)]\n"
      "    while stack:\n"
      "        x, d = stack.pop()\n"
      "        if isinstance(x, (list, dict)):\n"
      "            d += 1\n"
      "            stack.extend((c, d) for c in (x.values() if isinstance(x, dict) else x))\n"
      "        most = max(most, d)\n"
      "    return most\n"
      "print(json.dumps([depth(json.loads(t)) for t in json.loads(sys.argv[1])]), end=\"\")' " +
      testing_support::shell_quote(valid.dump()));
  const auto want = nlohmann::ordered_json::parse(depths);
  ASSERT_EQ(want.size(), texts.size() - 1);
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto d = want[i].get<std::size_t>();
    EXPECT_TRUE(app::json_depth::within(texts[i], d)) << texts[i];
    if (d > 0) {
      EXPECT_FALSE(app::json_depth::within(texts[i], d - 1)) << texts[i];
    }
  }
  // Not JSON: the scan still never lets the parser build more than the bound.
  EXPECT_FALSE(app::json_depth::within(texts.back(), 3));
  EXPECT_TRUE(app::json_depth::parse(nested_arrays(256)).is_array());
  EXPECT_THROW(app::json_depth::parse(nested_arrays(2000000)), app::json_depth::TooDeepError);
  EXPECT_TRUE(app::json_depth::parse_or_discard(nested_arrays(257)).is_discarded());
}

TEST(PyJson, DeepValuesAreRefusedInsteadOfOverflowingTheStack) {
  const auto nested = [](std::size_t depth) {
    nlohmann::ordered_json value = nlohmann::ordered_json::array();  // built and freed without recursion
    for (std::size_t i = 1; i < depth; ++i) {
      nlohmann::ordered_json outer = nlohmann::ordered_json::array();
      outer.push_back(std::move(value));
      value = std::move(outer);
    }
    return value;
  };
  EXPECT_EQ(app::pyjson::dumps(nested(256)), nested_arrays(256));
  EXPECT_THROW(app::pyjson::dumps(nested(257)), app::json_depth::TooDeepError);
  EXPECT_THROW(app::pyjson::dumps(nested(200000)), app::json_depth::TooDeepError);
}

}  // namespace
