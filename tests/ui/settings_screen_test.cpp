// The "Settings" tab: the read-only profile, the branding images, the theme colour and the
// contact placement, driven through its real widgets.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/db/database.h"
#include "app/printing/settings.h"
#include "app/ui/app_services.h"
#include "app/ui/settings_screen.h"
#include "app/ui/styles.h"
#include "app/ui/tk/busy.h"
#include "support/gui.h"
#include "support/image_fixtures.h"
#include "support/unwritten_fifo.h"

namespace tk = app::ui::tk;
namespace fs = std::filesystem;
using app::ui::SettingsScreen;
using testing_support::GuiSession;

namespace {

struct Fixture {
  GuiSession gui;
  std::unique_ptr<SettingsScreen> screen;

  Fixture() {
    app::ui::styles::apply_theme(tk::root());
    screen = std::make_unique<SettingsScreen>(tk::root());
    screen->frame().pack("-fill", "both", "-expand", 1);
    testing_support::pump();
  }

  tk::Widget button(const std::string& text, int index = 0) const {
    const auto all = testing_support::find_all_by_text(text, screen->frame());
    EXPECT_GT(all.size(), static_cast<std::size_t>(index)) << text;
    return all.at(index);
  }
  void press(const std::string& text, int index = 0) const { testing_support::invoke(button(text, index)); }
  // Presses the logo's (0) or the signature's (1) "Choose Image..." and waits for its copy.
  void choose_image(int index) const {
    const tk::Widget choose = button("Choose Image...", index);
    testing_support::invoke(choose);
    EXPECT_TRUE(testing_support::pump_until([&] { return !tk::is_busy(choose); }, std::chrono::seconds(60)));
  }

  // (caption, value) of every profile row, in order.
  std::vector<std::pair<std::string, std::string>> profile() const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const tk::Widget& row : screen->profile_box().children()) {
      const auto labels = row.children();
      rows.emplace_back(labels.at(0).cget("-text").str(), labels.at(1).cget("-text").str());
    }
    return rows;
  }
};

fs::path branding(const GuiSession& gui) { return gui.data_dir() / "branding"; }

TEST(SettingsScreen, ProfileRowsShowStoredValuesAndADashForUnset) {
  Fixture f;
  namespace db = app::database;
  db::set_config("shop_address", std::nullopt);  // NULL
  db::set_config("shop_phone", "");
  db::set_config("shop_email", "office@example.com");
  db::set_config("shop_website", "  www.example.com  ");
  db::set_config("shop_bank_details", "Sonali Bank\nA/C 0011\n---\nDutch-Bangla Bank\nA/C 0022");
  db::set_config("shop_signatory_name", "মোহাম্মদ রহিম");
  f.screen->refresh();

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Company Name:", "—"},
      {"Address:", "—"},
      {"Phone:", "—"},
      {"Email:", "office@example.com"},
      {"Website:", "  www.example.com  "},
      {"Payment Account Details:", "Sonali Bank\nA/C 0011\n\nDutch-Bangla Bank\nA/C 0022"},
      {"Signatory Name:", "মোহাম্মদ রহিম"},
      {"Signatory Designation:", "—"},
  };
  EXPECT_EQ(f.profile(), expected);

  // A value changed elsewhere shows at the next refresh, without duplicating rows.
  db::set_config("shop_name", "রহমান ট্রেডার্স C & F");
  f.screen->refresh();
  EXPECT_EQ(f.profile().size(), 8u);
  EXPECT_EQ(f.profile().front().second, "রহমান ট্রেডার্স C & F");
}

// A synced profile keeps its line breaks as received: a one-line value shows each as a blank,
// the address and the bank details as a line feed, and no other control character shows.
TEST(SettingsScreen, ASyncedProfileShowsItsLineBreaksAsPaperDoes) {
  Fixture f;
  namespace db = app::database;
  db::set_config("shop_name", "Halvory\u2029Tarnlow\x1b");
  db::set_config("shop_address", "Plot 7\x1cSector 3\r\nUttara\u0085Dhaka\x01");
  db::set_config("shop_phone", "01711\v000000");
  db::set_config("shop_bank_details", "Sonali Bank\r\n---\u2028Dutch-Bangla\x1b Bank");
  db::set_config("shop_signatory_designation", "Managing\u2028Director\t");
  f.screen->refresh();
  const auto profile = f.profile();
  EXPECT_EQ(profile.at(0).second, "Halvory Tarnlow");
  EXPECT_EQ(profile.at(1).second, "Plot 7\nSector 3\nUttara\nDhaka");
  EXPECT_EQ(profile.at(2).second, "01711 000000");
  EXPECT_EQ(profile.at(5).second, "Sonali Bank\n\nDutch-Bangla Bank");
  EXPECT_EQ(profile.at(7).second, "Managing Director ");
  EXPECT_EQ(db::get_config("shop_name"), "Halvory\u2029Tarnlow\x1b");  // stored as received
}

// The profile shows what the bill prints: no line that prints nothing, the accounts split at
// every line of exactly "---" as on paper, and a dash for a value that prints nothing.
TEST(SettingsScreen, TheProfileShowsNoLineThatPrintsNothing) {
  Fixture f;
  namespace db = app::database;
  struct Case {
    const char* key;
    std::size_t row;
    std::string stored, shown;
  };
  const Case cases[] = {
      {"shop_address", 1, "Plot 7\n\x01\x1b\n\u200B\u00AD\r\nUttara\n \t\nঢাকা ১২৩০", "Plot 7\nUttara\nঢাকা ১২৩০"},
      {"shop_address", 1, "\x01\n\uFEFF", "\u2014"},
      {"shop_bank_details", 5, "---\nSonali Bank\n\x01\n---\n---\nDutch-Bangla Bank\n\u200B",
       "Sonali Bank\n\nDutch-Bangla Bank"},
      {"shop_bank_details", 5, "Bank A\n--- \nBank B\n---\u2028Bank C", "Bank A\n---\nBank B\n\nBank C"},
      {"shop_bank_details", 5, "---", "\u2014"},
      {"shop_bank_details", 5, "\n---\n---\n", "\u2014"},
      {"shop_name", 0, "\u200B \x01", "\u2014"},
      {"shop_phone", 2, "\r\n", "\u2014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    db::set_config(c.key, c.stored);
    f.screen->refresh();
    EXPECT_EQ(f.profile().at(c.row).second, c.shown);
  }
}

TEST(SettingsScreen, APipeChosenAsLogoOrSignatureIsRefusedByNameWithoutWaiting) {
  Fixture f;
  testing_support::TempDir source;
  const testing_support::UnwrittenFifo pipe(source.path() / "logo.png");
  const fs::path& fifo = pipe.path();
  for (int index : {0, 1}) {  // the logo's "Choose Image...", then the signature's
    f.gui.clear_dialogs();
    f.gui.answer("tk_getOpenFile", fifo.string());
    const testing_support::OwnTime begun;  // a wait on a pipe counts whole, the machine's load not
    f.choose_image(index);
    EXPECT_LT(begun.elapsed(), std::chrono::seconds(2));
    const auto boxes = f.gui.dialogs_of("tk_messageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].option("title"), "Failed to save");
    EXPECT_EQ(boxes[0].option("message"), fifo.string() + " is a named pipe, not a regular file.");
  }
  EXPECT_FALSE(app::printing::get_configured_logo_path().has_value());
  EXPECT_FALSE(app::printing::get_configured_signature_path().has_value());
  EXPECT_EQ(f.screen->logo_status(), "Not set.");
}

TEST(SettingsScreen, LogoIsCopiedUnderItsOwnNameAndKeptOnARefusedOrFailedChoice) {
  Fixture f;
  testing_support::TempDir source;
  const fs::path photo = testing_support::make_png(source.path(), "PHOTO.PNG", 40, 20);
  const std::string photo_bytes = testing_support::read_all(photo);

  f.gui.answer("tk_getOpenFile", photo.string());
  f.choose_image(0);
  const fs::path logo = branding(f.gui) / "logo.png";
  EXPECT_EQ(testing_support::read_all(logo), photo_bytes);
  EXPECT_EQ(app::printing::get_configured_logo_path(), logo.string());
  EXPECT_EQ(f.screen->logo_status(), "Current: logo.png");
  const auto open_calls = f.gui.dialogs_of("tk_getOpenFile");
  ASSERT_EQ(open_calls.size(), 1u);
  EXPECT_EQ(open_calls[0].option("title"), "Choose a logo image");

  // A GIF is refused by its name; the earlier logo stays.
  f.gui.answer("tk_getOpenFile", (source.path() / "anim.gif").string());
  f.choose_image(0);
  auto boxes = f.gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "Invalid file");
  EXPECT_EQ(boxes[0].option("message"), "Choose a PNG or JPG image.");

  // A copy that fails (unreadable source) says so and changes nothing.
  f.gui.answer("tk_getOpenFile", (source.path() / "gone.png").string());
  f.choose_image(0);
  boxes = f.gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].option("title"), "Failed to save");
  EXPECT_NE(boxes[1].option("message").find("No such file"), std::string::npos) << boxes[1].option("message");

  // Choosing the stored copy itself keeps its bytes.
  f.gui.answer("tk_getOpenFile", logo.string());
  f.choose_image(0);
  EXPECT_EQ(f.gui.dialogs_of("tk_messageBox").size(), 2u);

  EXPECT_EQ(testing_support::read_all(logo), photo_bytes);
  EXPECT_EQ(app::printing::get_configured_logo_path(), logo.string());
  EXPECT_EQ(f.screen->logo_status(), "Current: logo.png");
  // Only the copy itself lies in the folder: no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(branding(f.gui)), fs::directory_iterator()), 1);

  // Cancel changes nothing.
  f.choose_image(0);
  EXPECT_EQ(app::printing::get_configured_logo_path(), logo.string());

  f.press("Remove Logo");
  EXPECT_FALSE(fs::exists(logo));
  EXPECT_EQ(app::database::get_config(app::printing::LOGO_PATH_KEY, "unset"), std::nullopt);
  EXPECT_EQ(f.screen->logo_status(), "Not set.");
}

TEST(SettingsScreen, ABigLogoIsCopiedWhileTheWindowKeepsAnswering) {
  Fixture f;
  testing_support::TempDir source;
  const fs::path big = source.path() / "logo.png";
  {
    // 1 GiB, sparse, with 1 MiB of data every 8 MiB: holes alone would copy in no time.
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1ll << 30), 0);
    const std::string block(1 << 20, 'L');
    for (off_t at = 0; at < (1ll << 30); at += 8ll << 20) {
      ASSERT_EQ(::pwrite(fd, block.data(), block.size(), at), static_cast<ssize_t>(block.size()));
    }
    ::close(fd);
  }
  f.gui.answer("tk_getOpenFile", big.string());

  const testing_support::AnswerProbe probe;
  const tk::Widget choose = f.button("Choose Image...");
  const auto start = std::chrono::steady_clock::now();
  testing_support::invoke(choose);
  EXPECT_TRUE(tk::is_busy(choose));
  ASSERT_TRUE(testing_support::pump_until([&] { return !tk::is_busy(choose); }, std::chrono::seconds(60)));
  const auto took = testing_support::milliseconds_since(start);
  // Copied on the window's thread, the logo held the window for all of the copy; on a worker
  // the window answers within a small part of it. Half the copy's own time in this run is the
  // bound, so that it grows with the machine's load (or a sanitizer) as the copy does.
  EXPECT_LT(probe.report("1 GiB logo (the copy took " + std::to_string(took.count()) + " ms)"), took / 2);

  EXPECT_TRUE(f.gui.dialogs_of("tk_messageBox").empty());
  const fs::path logo = branding(f.gui) / "logo.png";
  EXPECT_EQ(fs::file_size(logo), 1ull << 30);
  EXPECT_EQ(app::printing::get_configured_logo_path(), logo.string());
  EXPECT_EQ(f.screen->logo_status(), "Current: logo.png");
}

// A logo copied while the tab went away changes nothing: the stored logo (file and setting)
// stays, and no copy is left beside it.
TEST(SettingsScreen, ALogoCopyWhoseTabWentFirstChangesNothing) {
  Fixture f;
  testing_support::TempDir source;
  const fs::path first = testing_support::make_png(source.path(), "first.png", 40, 20);
  const fs::path second = testing_support::make_png(source.path(), "second.png", 80, 30);
  f.gui.answer("tk_getOpenFile", first.string());
  f.choose_image(0);
  const fs::path logo = branding(f.gui) / "logo.png";
  ASSERT_EQ(testing_support::read_all(logo), testing_support::read_all(first));

  f.gui.answer("tk_getOpenFile", second.string());
  // Invoked without a pass of the event loop after it (as press gives): a copy that ends at
  // once would otherwise have its outcome taken there. The copy ends on its worker; its outcome
  // waits for the event loop, which does not run before the tab is gone.
  f.button("Choose Image...")("invoke");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app::ui::workers_running() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  f.screen.reset();
  testing_support::pump();
  EXPECT_EQ(testing_support::read_all(logo), testing_support::read_all(first));
  EXPECT_EQ(app::printing::get_configured_logo_path(), logo.string());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(branding(f.gui))) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"logo.png"});
}

TEST(SettingsScreen, SignatureKeepsEachExtensionAndFollowsItsFile) {
  Fixture f;
  testing_support::TempDir source;
  const fs::path png = testing_support::make_png(source.path(), "sign.png", 30, 10);
  const fs::path jpeg = testing_support::make_image(source.path(), "Sign.JPEG", "-size 30x10 xc:blue", "JPEG");

  f.gui.answer("tk_getOpenFile", png.string());
  f.choose_image(1);
  f.gui.answer("tk_getOpenFile", jpeg.string());
  f.choose_image(1);
  EXPECT_TRUE(fs::exists(branding(f.gui) / "signature.png"));
  EXPECT_EQ(app::printing::get_configured_signature_path(), (branding(f.gui) / "signature.jpeg").string());
  EXPECT_EQ(f.screen->signature_status(), "Current: signature.jpeg");
  EXPECT_EQ(f.gui.dialogs_of("tk_getOpenFile").at(0).option("title"), "Choose a signature image");

  // A copy deleted outside the program reads as unset at the next refresh.
  fs::remove(branding(f.gui) / "signature.jpeg");
  f.screen->refresh();
  EXPECT_EQ(f.screen->signature_status(), "Not set.");
  f.press("Remove Signature");
  EXPECT_TRUE(f.gui.dialogs_of("tk_messageBox").empty());
  EXPECT_EQ(app::database::get_config(app::printing::SIGNATURE_PATH_KEY, "unset"), std::nullopt);

  // A copy that cannot be deleted (a file of /proc refuses even root) keeps the setting.
  app::printing::set_configured_signature_path("/proc/self/status");
  f.screen->refresh();
  f.press("Remove Signature");
  const auto boxes = f.gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].option("title"), "Failed to save");
  EXPECT_NE(boxes[0].option("message").find("/proc/self/status"), std::string::npos);
  EXPECT_EQ(app::database::get_config(app::printing::SIGNATURE_PATH_KEY), "/proc/self/status");
  EXPECT_EQ(f.screen->signature_status(), "Current: status");
}

TEST(SettingsScreen, ThemeColourIsStoredAsChosenAndShownUpperCase) {
  Fixture f;
  EXPECT_EQ(f.screen->theme_color_text(), "#000000");

  f.gui.answer("tk_chooseColor", "#1a2b3c");
  f.press("Choose Color...");
  EXPECT_EQ(app::database::get_config(app::printing::THEME_COLOR_KEY), "#1a2b3c");
  EXPECT_EQ(f.screen->theme_color_text(), "#1A2B3C");
  EXPECT_EQ(f.screen->theme_swatch().cget("-background").str(), "#1A2B3C");
  const auto chooser = f.gui.dialogs_of("tk_chooseColor");
  ASSERT_EQ(chooser.size(), 1u);
  EXPECT_EQ(chooser[0].option("title"), "Choose an invoice accent color");
  EXPECT_EQ(chooser[0].option("initialcolor"), "#000000");

  // Cancel: nothing changes.
  f.press("Choose Color...");
  EXPECT_EQ(app::database::get_config(app::printing::THEME_COLOR_KEY), "#1a2b3c");
  EXPECT_EQ(f.gui.dialogs_of("tk_chooseColor").at(1).option("initialcolor"), "#1A2B3C");

  f.press("Reset to Black");
  EXPECT_EQ(app::database::get_config(app::printing::THEME_COLOR_KEY, "unset"), std::nullopt);
  EXPECT_EQ(f.screen->theme_color_text(), "#000000");
  EXPECT_EQ(f.screen->theme_swatch().cget("-background").str(), "#000000");
}

TEST(SettingsScreen, AnInvalidStoredColourShowsAsBlackAndDoesNotStopTheTab) {
  for (const char* stored : {"not a colour", "#fff", "#1g90ff", "   "}) {
    GuiSession gui;
    app::ui::styles::apply_theme(tk::root());
    app::printing::set_configured_theme_color(stored);
    SettingsScreen screen(tk::root());
    EXPECT_EQ(screen.theme_color_text(), "#000000") << stored;
    EXPECT_EQ(screen.theme_swatch().cget("-background").str(), "#000000") << stored;
    // The chooser opens from black too, and the stored text stays until a colour is chosen.
    testing_support::invoke(*testing_support::find_by_text("Choose Color...", screen.frame()));
    EXPECT_EQ(gui.dialogs_of("tk_chooseColor").at(0).option("initialcolor"), "#000000");
    EXPECT_EQ(app::database::get_config(app::printing::THEME_COLOR_KEY), stored);
  }
}

TEST(SettingsScreen, ContactPlacementRadioStoresItsValue) {
  Fixture f;
  const tk::Widget header = f.button("Header (with the company name)");
  const tk::Widget footer = f.button("Footer (below the Thank you line)");
  EXPECT_TRUE(header("instate", "selected").to_bool());
  EXPECT_FALSE(footer("instate", "selected").to_bool());
  EXPECT_EQ(app::database::get_config(app::printing::CONTACT_PLACEMENT_KEY, "unset"), "unset");

  testing_support::invoke(footer);
  EXPECT_EQ(app::database::get_config(app::printing::CONTACT_PLACEMENT_KEY), "footer");
  EXPECT_TRUE(footer("instate", "selected").to_bool());

  testing_support::invoke(header);
  EXPECT_EQ(app::database::get_config(app::printing::CONTACT_PLACEMENT_KEY), "header");
}

TEST(SettingsScreen, OpensTheLayoutEditorModalOverTheTab) {
  Fixture f;
  f.press("Open Custom Layout Editor...");
  const std::string grab = tk::call("grab", "current").str();
  if (!f.gui.dialogs_of("tk_messageBox").empty()) GTEST_SKIP() << "no Bengali-capable font installed";
  ASSERT_FALSE(grab.empty());
  EXPECT_EQ(tk::call("wm", "title", grab).str(), "Custom Invoice Layout");
  EXPECT_EQ(tk::call("winfo", "toplevel", tk::call("wm", "transient", grab).str()).str(), ".");
  // Opening the editor stores the layout as read.
  EXPECT_TRUE(app::database::get_config("tarnlow_custom_layout_json").has_value());
}

}  // namespace
