// Identifiers and timestamps.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>

#include "app/utils/ids.h"
#include "support/temp_dir.h"

namespace {

using app::ids::DateTime;
using app::ids::format_local;
using app::ids::local_day_bounds_utc;
using app::ids::parse_iso;

// Runs the test body with the process time zone set to `zone`.
class InZone {
 public:
  explicit InZone(const char* zone) : env_("TZ", zone) { tzset(); }
  ~InZone() { tzset(); }

 private:
  testing_support::ScopedEnv env_;
};

TEST(Ids, NewIdIsRandomVersion4) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = app::ids::new_id();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Ids, NowIsoForm) {
  const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?\+00:00)");
  for (int i = 0; i < 100; ++i) {
    const std::string now = app::ids::now_iso();
    ASSERT_TRUE(std::regex_match(now, form)) << now;
    ASSERT_EQ(now.find(".000000"), std::string::npos) << now;
  }
}

TEST(Ids, FormatLocalInDhakaAndNewYork) {
  {
    InZone dhaka("Asia/Dhaka");
    EXPECT_EQ(format_local("2024-05-01T08:30:00+00:00"), "2024-05-01 14:30");
    EXPECT_EQ(format_local("2024-05-01T08:30:00"), format_local("2024-05-01T08:30:00+00:00"));
    EXPECT_EQ(format_local("2024-05-01T08:30:00.250000Z", "%d/%m/%Y %H:%M:%S"), "01/05/2024 14:30:00");
    EXPECT_EQ(format_local("2024-05-01T20:00:00-02:00"), "2024-05-02 04:00");
  }
  {
    InZone new_york("America/New_York");
    EXPECT_EQ(format_local("2024-01-15T12:00:00+00:00"), "2024-01-15 07:00");  // EST
    EXPECT_EQ(format_local("2024-07-15T12:00:00+00:00"), "2024-07-15 08:00");  // EDT
  }
  for (const char* bad : {"", "yesterday", "2024-13-01T00:00", "2024-02-30", "2024-05-01T25:00"}) {
    EXPECT_THROW(format_local(bad), std::invalid_argument) << bad;
  }
}

TEST(Ids, LocalDayBoundsFollowTheLocalDay) {
  {
    InZone dhaka("Asia/Dhaka");
    DateTime ten_am = parse_iso("2024-05-01T10:00:00");
    EXPECT_EQ(local_day_bounds_utc(ten_am),
              std::make_pair(std::string("2024-04-30T18:00:00+00:00"),
                             std::string("2024-05-01T18:00:00+00:00")));
    // 00:30 local belongs to the local day that began 30 minutes earlier.
    EXPECT_EQ(local_day_bounds_utc(parse_iso("2024-05-01T00:30:00")).first, "2024-04-30T18:00:00+00:00");
    // An aware reference is converted to local time first: 20:00 UTC is 02:00 next day here.
    EXPECT_EQ(local_day_bounds_utc(parse_iso("2024-05-01T20:00:00+00:00")).first,
              "2024-05-01T18:00:00+00:00");
  }
  {
    // On the day DST starts, midnight keeps the offset in force at the reference (-04:00),
    // as Python's datetime.replace does. Oracle: python3 with TZ=America/New_York.
    InZone new_york("America/New_York");
    EXPECT_EQ(local_day_bounds_utc(parse_iso("2024-03-10T12:00:00")),
              std::make_pair(std::string("2024-03-10T04:00:00+00:00"),
                             std::string("2024-03-11T04:00:00+00:00")));
  }
  const auto [start, end] = local_day_bounds_utc();
  EXPECT_LT(start, end);
}

}  // namespace
