/*
 * Checks the stored bill layout, its letterhead image and the placing of the brand line. Layout
 * tests write raw text or JSON under one configuration key and read it back, which shows how
 * stored members are laid over the defaults and what the written form looks like. Image tests
 * follow a file into the custom_layout folder of the data directory, and check that the file and
 * the layout entry change together or, on failure, not at all. Geometry tests work on plain
 * numbers, except for one that needs a font to measure text. Tests that store something first
 * create their own TempDataDir.
 */
#include "app/custom_layout.h"
#include "app/utils/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/db/database.h"
#include "app/text_shaping.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace layout = app::custom_layout;
using layout::CustomLayoutConfig;
using testing_support::run_command;
using testing_support::read_all;
using testing_support::shell_quote;

std::string stored() { return app::database::get_config(layout::CONFIG_KEY).value_or("<none>"); }

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// code under test opens the file.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CustomLayout, UnreadableOrNonObjectValuesReadAsDefaults) {
  testing_support::TempDataDir data;
  EXPECT_EQ(layout::get_custom_layout(), layout::default_layout());
  // A missing value, blank text, JSON that is not an object and JSON cut off in the middle are all
  // treated alike and raise no error. In the cut-off case "enabled" is not rescued: the whole
  // value is dropped. An empty object is valid, but has nothing to lay over the defaults.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("   "), std::optional<std::string>("[1, 2]"),
        std::optional<std::string>("null"), std::optional<std::string>("true"),
        std::optional<std::string>("{\"enabled\": tru"), std::optional<std::string>("{}")}) {
    app::database::set_config(layout::CONFIG_KEY, value);
    EXPECT_EQ(layout::get_custom_layout(), layout::default_layout()) << value.value_or("NULL");
  }
  // Comparing the dump fixes the order of the members as well as their values. The two margins
  // default to 50, while the brand position starts as null.
  EXPECT_EQ(layout::default_layout().dump(),
            R"({"enabled":false,"background_image_path":null,"show_logo":true,)"
            R"("show_company_name":true,"show_contact":true,"show_bank_details":true,)"
            R"("show_header_rule":true,"show_footer_rule":true,"top_margin_px":50,)"
            R"("bottom_margin_px":50,"generated_by_x":null,"generated_by_y":null})");
}

// A stored layout nested beyond the bound reads as broken (copying it would recurse once per
// level); one at the bound still reads whole.
TEST(CustomLayout, DeeplyNestedStoredLayoutReadsAsDefaults) {
  testing_support::TempDataDir data;
  // The object counts as one level and the arrays supply depth - 1 more. A depth of 256 thus means
  // 255 arrays and is the deepest that reads, and 257 is the first to be refused.
  const auto stored_with_depth = [](std::size_t depth) {  // the object is the first level
    return "{\"enabled\": true, \"foo\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  app::database::set_config(layout::CONFIG_KEY, stored_with_depth(500000));
  EXPECT_EQ(layout::get_custom_layout(), layout::default_layout());
  app::database::set_config(layout::CONFIG_KEY, stored_with_depth(257));
  EXPECT_EQ(layout::get_custom_layout(), layout::default_layout());
  app::database::set_config(layout::CONFIG_KEY, stored_with_depth(256));
  EXPECT_EQ(layout::get_custom_layout()["enabled"], true);
  layout::set_custom_layout(layout::get_custom_layout());  // and writes back
  EXPECT_NE(stored().find(std::string(255, '[') + std::string(255, ']')), std::string::npos);
}

TEST(CustomLayout, StoredValuesWinUncheckedAndUnknownMembersSurvive) {
  testing_support::TempDataDir data;
  app::database::set_config(layout::CONFIG_KEY,
                            R"({"foo": [1, {"b": 2}], "top_margin_px": "wide", "enabled": true})");
  // Members are laid over the defaults one by one. Known ones keep their default place, so "foo"
  // moves to the end although it is stored first. "top_margin_px" comes back as "wide": reading
  // does not check types, so users of a layout must cope with odd values.
  CustomLayoutConfig got = layout::get_custom_layout();
  CustomLayoutConfig want = layout::default_layout();
  want["enabled"] = true;
  want["top_margin_px"] = "wide";
  want["foo"] = CustomLayoutConfig::parse(R"([1, {"b": 2}])");
  EXPECT_EQ(got.dump(), want.dump());  // dump compares the member order too

  // A returned layout is a copy.
  got["enabled"] = false;
  EXPECT_EQ(layout::get_custom_layout()["enabled"], true);

  // Writing a read layout keeps "foo"; writing a partial one resets the rest.
  layout::set_custom_layout(layout::get_custom_layout());
  EXPECT_EQ(layout::get_custom_layout().dump(), want.dump());
  // Writing replaces the stored object and does not merge into it, so "foo" and the odd margin are
  // gone. To change one member, read the layout, edit it and write all of it back.
  layout::set_custom_layout(CustomLayoutConfig{{"enabled", true}});
  CustomLayoutConfig only_enabled = layout::default_layout();
  only_enabled["enabled"] = true;
  EXPECT_EQ(layout::get_custom_layout().dump(), only_enabled.dump());
  EXPECT_THROW(layout::set_custom_layout(CustomLayoutConfig::array()), std::invalid_argument);
}

TEST(CustomLayout, StoredFormIsPythonJsonDumps) {
  testing_support::TempDataDir data;
  CustomLayoutConfig config = layout::default_layout();
  config["enabled"] = true;
  // The values cover the cases where JSON writers tend to differ: letters outside ASCII, a
  // character that needs a surrogate pair, a quote, a backslash, a tab, the DEL byte, and both a
  // whole and a fractional number.
  config["background_image_path"] =
      "/home/\xe0\xa6\x85\xe0\xa6\xab\xe0\xa6\xbf\xe0\xa6\xb8/\xf0\x9f\x93\x84 \"bg\"\\.png";
  config["generated_by_x"] = 469;
  config["generated_by_y"] = 1664.5;
  config["note"] = "tab\there\x7f";
  layout::set_custom_layout(config);
  const std::string text = stored();
  // Python parses the stored text and writes it again, so the two are equal just when the text
  // already has the spacing, escapes and number forms of json.dumps. This needs python3 on the
  // PATH. The text is quoted for the shell because it holds quotes and backslashes.
  const std::string python = run_command(
      "python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.loads(sys.argv[1])))' " +
      shell_quote(text));
  EXPECT_EQ(text, python);
  EXPECT_NE(text.find("\\u0985\\u09ab"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xe0"), std::string::npos) << "non-ASCII must be escaped";
  EXPECT_EQ(layout::get_custom_layout().dump(), config.dump());
}

TEST(LetterheadImage, CopiesAcceptedTypesUnderLowerCaseName) {
  testing_support::TempDataDir data;
  const fs::path src = data.path() / "Letterhead.PNG";
  write_file(src, "png-bytes");
  // The source's base name is dropped and its extension is lowered, so "Letterhead.PNG" becomes
  // "background.png". The same call records the new path in the layout.
  const auto path = layout::set_background_image(src.string());
  const fs::path want = data.path() / "custom_layout" / "background.png";
  ASSERT_EQ(path, want.string());
  EXPECT_EQ(read_all(want), "png-bytes");
  EXPECT_EQ(layout::get_custom_layout()["background_image_path"], want.string());

  // A .jpg later: both files stay, the layout names the newer.
  write_file(data.path() / "head.jpg", "jpg");
  EXPECT_EQ(layout::set_background_image((data.path() / "head.jpg").string()),
            (data.path() / "custom_layout" / "background.jpg").string());
  EXPECT_TRUE(fs::exists(want));

  const std::string before = stored();
  // Each file exists, so the refusal comes from its name. The last extension counts, so
  // "a.png.txt" is refused, and ".png" is a name without an extension. A refused type returns
  // nullopt and does not throw, unlike a failed copy.
  for (const char* name : {"x.gif", "noextension", ".png", "png.", "a.png.txt"}) {
    write_file(data.path() / name, "x");
    EXPECT_EQ(layout::set_background_image((data.path() / name).string()), std::nullopt) << name;
  }
  EXPECT_EQ(stored(), before);
}

TEST(LetterheadImage, FailedCopyKeepsTheOldLetterheadAndLayout) {
  testing_support::TempDataDir data;
  const fs::path src = data.path() / "a.png";
  write_file(src, "original");
  const std::string dest = *layout::set_background_image(src.string());
  const std::string layout_before = stored();

  // Missing source, a folder as source, the stored copy itself.
  EXPECT_THROW(layout::set_background_image((data.path() / "gone.png").string()),
               fs::filesystem_error);
  fs::create_directory(data.path() / "dir.png");
  EXPECT_THROW(layout::set_background_image((data.path() / "dir.png").string()),
               app::file_io::NotARegularFile);
  EXPECT_THROW(layout::set_background_image(dest), layout::SameFileError);
  // A NUL byte would make the system copy the file named by the part before it.
  write_file(data.path() / "other", "other");
  // The length is passed because a string built from a plain literal would end at the NUL and lose
  // ".png".
  EXPECT_THROW(layout::set_background_image((data.path() / "other").string() + std::string("\0.png", 5)),
               fs::filesystem_error);
  // A letterhead larger than the limit on the size of files: the message names the limit.
  write_file(data.path() / "big.png", std::string(200 << 10, 'x'));
  try {
    // The source is 200 KB and the limit 64 KB, so the copy fails partway through. The big file
    // has to be written before the limit is set. The limit object is destroyed as the exception
    // leaves the block, ahead of the handler and the checks below.
    const testing_support::ScopedFileSizeLimit limit(64 << 10);
    layout::set_background_image((data.path() / "big.png").string());
    ADD_FAILURE() << "copied";
  } catch (const fs::filesystem_error& e) {
    EXPECT_NE(std::string(e.what()).find(": a limit on the size of files (64 KB, ulimit -f) stopped the write"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(read_all(dest), "original");
  EXPECT_EQ(stored(), layout_before);
  // No temporary files are left behind.
  int files = 0;
  // One file is expected: the copy made at the start, still holding "original".
  for (const auto& entry : fs::directory_iterator(data.path() / "custom_layout")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(LetterheadImage, RemoveDeletesAndClearsEvenWhenAlreadyGone) {
  testing_support::TempDataDir data;
  write_file(data.path() / "a.jpeg", "x");
  // "enabled" and "foo" are set first to show that storing and removing an image touch just the
  // image path. Since config still holds null there, it also serves as the expected layout after
  // removal.
  CustomLayoutConfig config = layout::default_layout();
  config["enabled"] = true;
  config["foo"] = 1;
  layout::set_custom_layout(config);
  const fs::path copy = *layout::set_background_image((data.path() / "a.jpeg").string());

  layout::remove_background_image();
  EXPECT_FALSE(fs::exists(copy));
  CustomLayoutConfig want = config;
  EXPECT_EQ(layout::get_custom_layout().dump(), want.dump());
  layout::remove_background_image();  // nothing to delete: no error, still written
  EXPECT_EQ(layout::get_custom_layout().dump(), want.dump());

  // A NUL byte in the stored path deletes nothing else, and the path stays.
  write_file(data.path() / "keep", "x");
  // The path is cut at "keep" if it is handled as a C string, so "keep" must still exist after the
  // error. The order matters too: the layout is cleared after a successful delete, so a failure
  // leaves the path for another attempt.
  config["background_image_path"] = (data.path() / "keep").string() + std::string("\0x", 2);
  layout::set_custom_layout(config);
  EXPECT_THROW(layout::remove_background_image(), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(data.path() / "keep"));
  EXPECT_EQ(layout::get_custom_layout()["background_image_path"], config["background_image_path"]);

  // A folder at the stored path is an error, and the path stays.
  config["background_image_path"] = data.path().string();
  layout::set_custom_layout(config);
  EXPECT_THROW(layout::remove_background_image(), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(data.path()));
  EXPECT_EQ(layout::get_custom_layout()["background_image_path"], data.path().string());
}

TEST(BrandLineGeometry, DefaultAndClampedPositions) {
  // The line is centred on a page 1240 wide: (1240 - 301) / 2 = 469.5, cut to 469. A text of 1300
  // would start at -30, so it is held at 0.
  EXPECT_EQ(layout::default_position_for(301), std::make_pair(469, 1664));
  EXPECT_EQ(layout::default_position_for(1300), std::make_pair(0, 1664));
  // For a text of 301 by 34 the largest x is 1240 - 301 = 939 and the largest y is 1720. Halves go
  // to the even neighbour: 10.5 gives 10 and 11.5 gives 12, likewise 938.5 gives 938 and 1719.5
  // gives 1720. Plain rounding up would fail here.
  const std::pair<std::pair<double, double>, std::pair<int, int>> cases[] = {
      {{-5, -5}, {0, 0}},
      {{5000, 5000}, {939, 1720}},
      {{10.5, 11.5}, {10, 12}},
      {{938.5, 1719.5}, {938, 1720}},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(layout::clamp_position_for(in.first, in.second, 301, 34), want) << in.first;
  }
  // When the text is larger than the page the upper bound falls below zero, and the lower bound of
  // 0 wins.
  EXPECT_EQ(layout::clamp_position_for(500, 500, 2000, 2000), std::make_pair(0, 0));
  EXPECT_THROW(layout::clamp_position_for(std::nan(""), 1, 301, 34), std::invalid_argument);
}

TEST(BrandLineGeometry, MeasuresTheBrandLineWithTheTextShaper) {
  try {
    const auto g = layout::_generated_by_geometry();
    EXPECT_EQ(g.text.rfind("Generated by ", 0), 0u);
    EXPECT_EQ(g.size, 24);
    EXPECT_EQ(g.height, 34);
    // The width is compared with a fresh measurement, not a fixed number, since it depends on the
    // font. The expectations below are derived from it, and so hold for whatever width is
    // measured.
    EXPECT_EQ(g.width, app::text_shaping::measure_text(g.text, 24));
    EXPECT_GT(g.width, 200);
    EXPECT_EQ(layout::generated_by_text_size(), std::make_pair(g.width, 34));
    EXPECT_EQ(layout::default_generated_by_position(),
              std::make_pair((1240 - g.width) / 2, 1664));
    EXPECT_EQ(layout::clamp_generated_by_position(5000, 5000),
              std::make_pair(1240 - g.width, 1720));
  } catch (const app::text_shaping::MissingFontError& e) {
    GTEST_SKIP() << e.what();
  }
}

}  // namespace
