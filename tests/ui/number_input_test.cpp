/*
 * Pins how typed text becomes a number and how a number is written back. Fixed tables state what
 * the two parsers accept, with an empty optional standing for refused text. A wider table is then
 * judged by the system's Python: the texts go out in a JSON file, its verdicts come back as JSON,
 * and accepted floats are compared through float_str. The last test checks today's date against
 * the date command, so both programs must be installed.
 */
#include "app/ui/number_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace {

using app::ui::float_str;
using app::ui::parse_float;
using app::ui::parse_int;

TEST(NumberInput, AmountTexts) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Overflow is refused while underflow is not: "1e309" gives nothing, but "-1e-400" gives zero.
  // Equality can't tell -0.0 from 0.0; the sign of zero is checked as text in the Python table, by
  // "-0".
  const Case cases[] = {
      {"", std::nullopt},          {"  12.5 ", 12.5},           {"-5", -5.0},
      {"1e3", 1000.0},             {"১২৩", 123.0},              {"1,500", std::nullopt},
      {"৳500", std::nullopt},      {"nan", std::nullopt},       {"inf", std::nullopt},
      {"-Infinity", std::nullopt}, {"1e309", std::nullopt},     {"0x10", std::nullopt},
      {"   ", std::nullopt},       {".5", 0.5},                 {"5.", 5.0},
      {".", std::nullopt},         {"1e", std::nullopt},        {"+-1", std::nullopt},
      {"1_000", std::nullopt},     {"\u00a0 ৫০০.২৫\u3000", 500.25},  {"-1e-400", -0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},       {"12 5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_float(c.text), c.value);
  }
}

// No range of years is applied: -7 and 99999999999 both pass. The limit is that of long long,
// whose largest value is accepted and the next one refused. Leading zeros don't mean octal, so
// "+0042" is 42.
TEST(NumberInput, YearTexts) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  const Case cases[] = {
      {" 2026 ", 2026},         {"+0042", 42},          {"20.26", std::nullopt},
      {"99999999999", 99999999999LL},                   {"2026a", std::nullopt},
      {"", std::nullopt},       {"-7", -7},             {"২০২৬", 2026},
      {"+", std::nullopt},      {"+-1", std::nullopt},  {"1_000", std::nullopt},
      {"9223372036854775807", 9223372036854775807LL},   {"9223372036854775808", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_int(c.text), c.value);
  }
}

TEST(NumberInput, FloatStrShowsNumbersAsPythonDoes) {
  EXPECT_EQ(float_str(1500), "1500.0");
  EXPECT_EQ(float_str(0.1), "0.1");
  EXPECT_EQ(float_str(-0.0), "-0.0");
  EXPECT_EQ(float_str(1e16), "1e+16");
  EXPECT_EQ(float_str(1.5e-5), "1.5e-05");
  // The sum isn't exactly 0.3, so all 17 digits are needed to read the same double back.
  EXPECT_EQ(float_str(0.1 + 0.2), "0.30000000000000004");
}

// Python's own float() and int() decide, except where the forms deliberately refuse what
// Python takes: infinities, NaN and digit groups with underscores.
TEST(NumberInput, AgreesWithPythonOnAWideTable) {
  // Literals such as "\x1c" "1" are split because a hex escape swallows every hex digit after it;
  // joined, the 1 would become part of the escape.
  const std::vector<std::string> texts = {
      "0",       "-0",      "007",      "1.",        "1.5e+3",     "1E-3",      " \t\n42\r\x0b\x0c",
      "\x1c" "1", "1\x1f",  "٣.١٤",     "१०",        "𝟙𝟚",         "１２",       "1e-400",
      "2.5e308", "1e308",   "-.5e1",    "e5",        "5e",         "5e+",       "--5",
      "+.5",     "1..2",    "1.2.3",    "Infinity",  "-nan",       "iNF",       "1_0",
      "1__0",    "½",       "²",        "12abc",     "abc",        "\u200b1",   "1\u2007",
      "0b101",   "0o17",    "  -  5",   "123456789012345678901234567890", "4.35",
      "0.1e1",   "9007199254740993",    "\u0085" "7\u2028",
  };
  testing_support::TempDir dir;
  const auto input = dir.path() / "texts.json";
  // The unnamed stream closes at the end of this statement, so the file is complete before Python
  // opens it.
  std::ofstream(input) << nlohmann::json(texts).dump();
  // Each text yields a pair, float then int, with null for a refusal. The int side is cut to 64
  // bits, so the 30-digit number is null there but still a valid float.
  const std::string script =
      "import json, math, sys\n"
      "def f(t):\n"
      "  try:\n"
      "    v = float(t)\n"
      "    return repr(v) if math.isfinite(v) and '_' not in t else None\n"
      "  except ValueError: return None\n"
      "def i(t):\n"
      "  try:\n"
      "    v = int(t)\n"
      "    return str(v) if -2**63 <= v < 2**63 and '_' not in t else None\n"
      "  except ValueError: return None\n"
      "print(json.dumps([[f(t), i(t)] for t in json.load(open(sys.argv[1]))]))\n";
  const nlohmann::json expected = nlohmann::json::parse(testing_support::run_command(
      "/usr/bin/python3 -c " + testing_support::shell_quote(script) + " " +
      testing_support::shell_quote(input.string())));
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE(nlohmann::json(texts[k]).dump());
    const std::optional<double> f = parse_float(texts[k]);
    const std::optional<long long> i = parse_int(texts[k]);
    if (expected[k][0].is_null()) {
      EXPECT_FALSE(f.has_value());
    } else {
      ASSERT_TRUE(f.has_value());
      // Comparing text checks every digit and the sign of zero. "9007199254740993" must give
      // "9007199254740992.0" here, the nearest double, while the integer below keeps its final 3.
      EXPECT_EQ(float_str(*f), expected[k][0].get<std::string>());
    }
    if (expected[k][1].is_null()) {
      EXPECT_FALSE(i.has_value());
    } else {
      ASSERT_TRUE(i.has_value());
      EXPECT_EQ(std::to_string(*i), expected[k][1].get<std::string>());
    }
  }
}

TEST(NumberInput, TodayIsTheLocalDate) {
  const std::string today = app::ui::today_iso();
  // The command ends its output with a line break, hence the one added here.
  EXPECT_EQ(today + "\n", testing_support::run_command("date +%Y-%m-%d"));
}

}  // namespace
