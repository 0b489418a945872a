/*
 * Shows the company profile read-only and lets the user change how invoices look on this PC: logo,
 * signature, accent colour, contact placement and custom layout. Changes are stored through the
 * printing setters, and the display is then read back through the getters, by refresh or
 * _refresh_theme_swatch, so it follows the stored state. An image takes a longer path:
 * _choose_image picks and checks the file, a worker thread stages a copy in the branding folder,
 * and the GUI thread puts it in place and records its path. Logo and signature share that code and
 * differ only in their ImageSetting.
 */
#include "app/ui/settings_screen.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "app/config.h"
#include "app/db/database.h"
#include "app/printing/bill_document.h"
#include "app/printing/field_bounds.h"
#include "app/printing/settings.h"
#include "app/ui/custom_layout_dialog.h"
#include "app/ui/styles.h"
#include "app/ui/tk/text_fit.h"
#include "app/ui/tk/color_dialog.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/file_dialogs.h"
#include "app/utils/file_io.h"
#include "app/utils/text.h"

namespace app::ui {

using tk::Command;
using tk::Obj;
using tk::Widget;
namespace fs = std::filesystem;

namespace {

// Lower case and with the dot, because allowed_extension compares exactly. The list serves both
// the choice of a new image and the clean-up of leftover copies.
const char* const ALLOWED_EXTENSIONS[] = {".png", ".jpg", ".jpeg"};
const char* const EMPTY_VALUE = "—";
// How a profile row shows its stored value.
enum class Shown { OneLine, Lines, Accounts };

struct ProfileRow {
  const char* caption;
  const char* key;
  Shown shown = Shown::OneLine;
};
// The rows appear in this order. A row that names no Shown value is shown as one line; the keys
// are looked up with database::get_config.
const ProfileRow PROFILE_ROWS[] = {
    {"Company Name", "shop_name"},
    {"Address", "shop_address", Shown::Lines},
    {"Phone", "shop_phone"},
    {"Email", "shop_email"},
    {"Website", "shop_website"},
    {"Payment Account Details", "shop_bank_details", Shown::Accounts},
    {"Signatory Name", "shop_signatory_name"},
    {"Signatory Designation", "shop_signatory_designation"},
};

// The separator is put in only once something has been written: "a" and "b" with a line break give
// two lines, while an empty first part adds no leading break.
std::string joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

// A stored profile value as its row shows it, as the bill prints it: a one-line value on one
// line (text::one_line); the address as the lines that print, and the bank details as their
// accounts, one blank line between two. Empty when nothing would print.
std::string shown_value(const ProfileRow& row, const std::string& stored) {
  if (row.shown == Shown::OneLine) return text::one_line(stored);
  // The limits of the printed block are applied before the text is split, so whatever is cut from
  // the bill is missing here too and the user sees what will print.
  const std::string printed =
      printing::printed_block(stored, printing::MAX_PRINTED_BLOCK, printing::MAX_PRINTED_BLOCK_LINES);
  if (row.shown == Shown::Lines) return joined(printing::stripped_lines(printed), "\n");
  std::vector<std::string> accounts;
  // Lines within an account are joined by one line break and accounts by two: accounts of 2 and 1
  // lines give 4 lines, the third of them blank.
  for (const std::vector<std::string>& account : printing::account_blocks(printed)) {
    accounts.push_back(joined(account, "\n"));
  }
  return joined(accounts, "\n\n");
}

bool allowed_extension(const std::string& extension) {
  for (const char* allowed : ALLOWED_EXTENSIONS) {
    if (extension == allowed) return true;
  }
  return false;
}

// The colour a bill prints with, as "#RRGGBB": an unreadable stored colour prints (and so
// shows) as black, and Tk is never handed a colour it may refuse.
std::string printed_color_text(const std::string& stored) {
  const printing::Color c = printing::_parse_theme_color(stored);
  // Room for "#", six hex digits and the closing zero. Red 255, green 128 and blue 0 give
  // "#FF8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

// The pattern only narrows what the dialog offers; _choose_image checks the extension of the
// returned path itself.
tk::FileDialogOptions image_dialog(const std::string& title) {
  tk::FileDialogOptions options;
  options.title = title;
  options.filetypes = {{"Image files", {"*.png", "*.jpg", "*.jpeg"}}};
  return options;
}

}  // namespace

// Holds what differs between the two images: the dialog title, the base name of the stored file,
// and the functions that read and write its path. The worker keeps a reference to it, so instances
// must outlive any copy; LOGO and SIGNATURE are static for that reason.
struct SettingsScreen::ImageSetting {
  const char* title;
  const char* dest_name;
  std::optional<std::string> (*get)();
  void (*set)(const std::optional<std::string>&);
};

// Creates the folder on each call, so callers can write into the result at once. _choose_image
// calls it inside its try block, which turns an exception from here into an error dialog.
fs::path _branding_dir() {
  const fs::path dir = config::get_app_data_dir() / "branding";
  file_io::create_private_folders(dir);
  return dir;
}

// Hands remove_stale_temps a test for the names this screen stores. "logo.png" and
// "signature.jpeg" pass; "logo2.png" does not, because what follows "logo" is "2.png", which is no
// allowed extension. The path is put together here without _branding_dir, so a clean-up does not
// create the folder.
int remove_leftover_branding_copies(fs::file_time_type older_than) {
  const auto ours = [](std::string_view target) {
    for (const std::string_view name : {"logo", "signature"}) {
      if (target.starts_with(name) && allowed_extension(std::string(target.substr(name.size())))) return true;
    }
    return false;
  };
  return file_io::remove_stale_temps(config::get_app_data_dir() / "branding", ours, older_than);
}

SettingsScreen::SettingsScreen(const Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) { _build(); }

Widget SettingsScreen::section_heading(const std::string& text, int pady_top) const {
  const Widget label = Widget::create("ttk::label", content(), "-text", text, "-font", styles::font(12, true));
  label.pack("-anchor", "w", "-pady", tk::list(pady_top, 4));
  return label;
}

void SettingsScreen::section(const std::string& title, int pady_top, const std::string& text) const {
  section_heading(title, pady_top);
  note(text, 6);
}

Widget SettingsScreen::note(const std::string& text, int pady_bottom) const {
  const Widget label =
      Widget::create("ttk::label", content(), "-text", text, "-style", "Muted.TLabel", "-wraplength", 560);
  label.pack("-anchor", "w", "-pady", tk::list(0, pady_bottom));
  return label;
}

// Builds one image section and returns its choose button, which the caller must keep: _choose
// hands it to the BusyWorker. The status label is tied to the variable, so refresh changes its
// text without rebuilding the section.
Widget SettingsScreen::build_image_section(const std::string& title, const std::string& text,
                                           const tk::StringVar& status, const Command& choose,
                                           const std::string& remove_text, const Command& remove, int pady_bottom) {
  // No gap above: the space between sections comes from the pady_bottom of the one before. The
  // logo passes 16; the signature passes 0 because the colour section after it brings its own 16.
  section(title, 0, text);
  Widget::create("ttk::label", content(), "-textvariable", status.name()).pack("-anchor", "w", "-pady", tk::list(0, 4));
  const Widget buttons = Widget::create("ttk::frame", content());
  buttons.pack("-anchor", "w", "-pady", tk::list(0, pady_bottom));
  const Widget choose_button = Widget::create("ttk::button", buttons, "-text", "Choose Image...", "-style",
                                              "Brand.TButton", "-command", choose.name());
  choose_button.pack("-side", "left");
  Widget::create("ttk::button", buttons, "-text", remove_text, "-command", remove.name())
      .pack("-side", "left", "-padx", tk::list(8, 0));
  return choose_button;
}

void SettingsScreen::_build() {
  section_heading("Company Profile (fetched from your account)", 0);
  note("Edit these on the web dashboard (Shops → company profile) — they refresh here automatically.", 8);
  // Starts empty; refresh fills it and replaces its rows on each call.
  profile_box_ = Widget::create("ttk::labelframe", content(), "-padding", 12);
  profile_box_.pack("-anchor", "w", "-fill", "x", "-pady", tk::list(0, 16));

  // The command has to exist before the button that names it, yet it needs that button. This works
  // because the lambda reads choose_logo_button_ through this at the time of the click, when the
  // assignment below has long been made.
  choose_logo_cmd_ = Command(
      [this](const std::vector<Obj>&) { _choose(LOGO, choose_logo_button_, logo_copy_); }, "choose logo");
  remove_logo_cmd_ = Command([this](const std::vector<Obj>&) { _remove(LOGO); }, "remove logo");
  choose_logo_button_ = build_image_section(
      "Company Logo",
      "Printed at the top of every PDF invoice. Stored only in this PC's app data folder, never uploaded.",
      logo_status_var_, choose_logo_cmd_, "Remove Logo", remove_logo_cmd_, 16);
  choose_signature_cmd_ = Command(
      [this](const std::vector<Obj>&) { _choose(SIGNATURE, choose_signature_button_, signature_copy_); },
      "choose signature");
  remove_signature_cmd_ = Command([this](const std::vector<Obj>&) { _remove(SIGNATURE); }, "remove signature");
  choose_signature_button_ = build_image_section(
      "Signature", "Printed above the signatory's name on invoices. Same as the logo — local to this PC only.",
      signature_status_var_, choose_signature_cmd_, "Remove Signature", remove_signature_cmd_, 0);

  section("Invoice Color Theme", 16,
          "Accent color for the printed invoice — the letterhead name, the bill title, and the box/rule lines. Set "
          "per PC, not from the web.");
  const Widget theme_row = Widget::create("ttk::frame", content());
  theme_row.pack("-anchor", "w");
  // Both highlight colours are the same, so the border does not change with the keyboard focus.
  // The black background is only a start value until refresh sets the stored colour.
  theme_swatch_ = Widget::create("canvas", theme_row, "-width", 28, "-height", 20, "-highlightthickness", 1,
                                 "-highlightbackground", "#999999", "-highlightcolor", "#999999", "-background",
                                 "#000000");
  theme_swatch_.pack("-side", "left");
  Widget::create("ttk::label", theme_row, "-textvariable", theme_color_var_.name())
      .pack("-side", "left", "-padx", tk::list(8, 0));
  choose_color_cmd_ = Command([this](const std::vector<Obj>&) { _choose_theme_color(); }, "choose colour");
  reset_color_cmd_ = Command([this](const std::vector<Obj>&) { _reset_theme_color(); }, "reset colour");
  Widget::create("ttk::button", theme_row, "-text", "Choose Color...", "-style", "Brand.TButton", "-command",
                 choose_color_cmd_.name())
      .pack("-side", "left", "-padx", tk::list(12, 0));
  Widget::create("ttk::button", theme_row, "-text", "Reset to Black", "-command", reset_color_cmd_.name())
      .pack("-side", "left", "-padx", tk::list(8, 0));

  section("Company Contact Info Placement", 16,
          "Where the address/phone/email/website print on the invoice — next to the company name at the top, or "
          "moved down below the \"Thank you.\" line at the very bottom.");
  const Widget placement_row = Widget::create("ttk::frame", content());
  placement_row.pack("-anchor", "w");
  placement_cmd_ = Command([this](const std::vector<Obj>&) { _set_contact_placement(); }, "contact placement");
  // The second text of each pair is the value stored by _set_contact_placement. refresh puts the
  // stored value back into the variable, and a button appears selected only if its value is
  // exactly equal, so these words must stay in step with the stored ones.
  for (const auto& [text, value] : {std::pair{"Header (with the company name)", "header"},
                                    std::pair{"Footer (below the Thank you line)", "footer"}}) {
    Widget::create("ttk::radiobutton", placement_row, "-text", text, "-value", value, "-variable",
                   contact_placement_var_.name(), "-command", placement_cmd_.name())
        .pack("-anchor", "w");
  }

  section("Custom Invoice Layout", 16,
          "Print on your own letterhead background instead of the app's own header/footer — upload an image, "
          "choose which of the app's own pieces to keep, and set margins/positioning around it.");
  open_layout_cmd_ = Command([this](const std::vector<Obj>&) { _open_custom_layout(); }, "open layout editor");
  Widget::create("ttk::button", content(), "-text", "Open Custom Layout Editor...", "-style", "Brand.TButton",
                 "-command", open_layout_cmd_.name())
      .pack("-anchor", "w");

  // Has to come last: it fills the profile box and sets the swatch created above.
  refresh();
}

void SettingsScreen::_open_custom_layout() { CustomLayoutDialog::open(frame()); }

void SettingsScreen::add_profile_row(const std::string& caption, const std::string& value) {
  const Widget row = Widget::create("ttk::frame", profile_box_);
  row.pack("-fill", "x", "-pady", 2);
  // Anchored at the top, so the caption stays beside the first line of an address or account list
  // that runs over several.
  Widget::create("ttk::label", row, "-text", caption + ":", "-width", 22, "-style", "Muted.TLabel")
      .pack("-side", "left", "-anchor", "n");
  Widget::create("ttk::label", row, "-text", tk::clip_text(value), "-wraplength", 380, "-justify", "left")
      .pack("-side", "left", "-fill", "x", "-expand", 1);
}

// Brings the whole screen in line with the stored settings and can be called repeatedly. Profile
// rows are destroyed and built anew, while the other sections only get new variable values and a
// new swatch colour.
void SettingsScreen::refresh() {
  profile_box_.destroy_children();
  for (const ProfileRow& profile_row : PROFILE_ROWS) {
    const std::string value = shown_value(profile_row, database::get_config(profile_row.key).value_or(""));
    // A key that was never set and a value of which nothing would print look the same: a dash.
    add_profile_row(profile_row.caption, value.empty() ? EMPTY_VALUE : value);
  }
  logo_status_var_.set(_image_status(printing::get_configured_logo_path()));
  signature_status_var_.set(_image_status(printing::get_configured_signature_path()));
  _refresh_theme_swatch();
  contact_placement_var_.set(printing::get_configured_contact_placement());
}

// Tk sets the radio buttons' shared variable before it runs their command, so the new choice can
// be read from it here.
void SettingsScreen::_set_contact_placement() {
  printing::set_configured_contact_placement(contact_placement_var_.get());
}

void SettingsScreen::_refresh_theme_swatch() {
  // The stored setting is read again instead of using the colour just chosen, so the swatch and
  // its text show what a bill will print with.
  const std::string shown = printed_color_text(printing::get_configured_theme_color());
  theme_swatch_.configure("-background", shown);
  theme_color_var_.set(shown);
}

void SettingsScreen::_choose_theme_color() {
  const std::string initial = printed_color_text(printing::get_configured_theme_color());
  const std::optional<std::string> chosen = tk::ask_color(frame(), initial, "Choose an invoice accent color");
  // A dialog closed without a choice leaves the stored colour alone.
  if (!chosen || chosen->empty()) return;
  printing::set_configured_theme_color(*chosen);
  _refresh_theme_swatch();
}

void SettingsScreen::_reset_theme_color() {
  // Clears the setting instead of storing a black of its own.
  printing::set_configured_theme_color(std::nullopt);
  _refresh_theme_swatch();
}

std::string SettingsScreen::_image_status(const std::optional<std::string>& path) {
  if (!path) return "Not set.";
  return "Current: " + fs::path(*path).filename().string();
}

// Runs the dialog and works out where the copy goes, but copies nothing. For the logo, "Photo.JPG"
// gives the extension ".jpg" and the destination "logo.jpg" in the branding folder. Returns
// nothing when the user cancels or after an error has been shown, so the caller just stops.
std::optional<SettingsScreen::ImageCopy> SettingsScreen::_choose_image(const std::string& title,
                                                                       const std::string& dest_name) {
  const std::optional<std::string> chosen = tk::ask_open_file(frame(), image_dialog(title));
  if (!chosen || chosen->empty()) return std::nullopt;
  // Lower-casing lets "PNG" pass the exact comparison and keeps stored names in the form that
  // remove_leftover_branding_copies recognises.
  const std::string extension = text::to_lower_ascii(text::file_suffix(fs::path(*chosen).filename().string()));
  if (!allowed_extension(extension)) {
    tk::show_error(frame(), "Invalid file", "Choose a PNG or JPG image.");
    return std::nullopt;
  }
  try {
    return ImageCopy{*chosen, _branding_dir() / (dest_name + extension)};
  } catch (const std::exception& e) {
    tk::show_error(frame(), "Failed to save", e.what());
    return std::nullopt;
  }
}

// Works in three steps: the file is chosen on the GUI thread, staged by the worker, and then
// placed and recorded by the returned function, back on the GUI thread. Each image has its own
// BusyWorker, passed as copying.
void SettingsScreen::_choose(const ImageSetting& setting, const Widget& button, BusyWorker& copying) {
  const std::optional<ImageCopy> chosen = _choose_image(setting.title, setting.dest_name);
  if (!chosen) return;
  // The chosen paths are captured by value because this function returns while the copy is still
  // running. Capturing setting by reference holds only because it is one of the static constants.
  copying.start(button, [this, &setting, copy = *chosen](const std::atomic<bool>& cancelled) {
    // Worker thread: the copy only; `this` is used by the returned function alone.
    std::shared_ptr<file_io::StagedFile> staged;
    // An error is carried over as text, since the worker must not open a dialog; the function
    // returned below shows it.
    std::optional<std::string> failure;
    try {
      // Written whole beside the stored copy under a temporary name, and renamed over it only
      // when the outcome is taken on the GUI thread: a failed copy, or one whose screen went
      // meanwhile, keeps the old image; choosing the stored copy itself (nullptr) leaves it.
      staged = file_io::stage_copy(copy.source, copy.dest, 0600, &cancelled);
    } catch (const file_io::CopyCancelled&) {
      return BusyWorker::Done();  // the screen went: nothing to show
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return BusyWorker::Done([this, &setting, dest = copy.dest.string(), staged, failure] {
      if (failure) return tk::show_error(frame(), "Failed to save", *failure);
      try {
        // The file is put in place before its path is recorded. If placing throws, the setting
        // keeps its old value and does not name a file that never arrived.
        if (staged) staged->place();
      } catch (const std::exception& e) {
        return tk::show_error(frame(), "Failed to save", e.what());
      }
      setting.set(dest);
      refresh();
    });
  });
}

// Deletes the stored file first and clears the setting second. If the deletion fails, the setting
// still names the file, so the screen stays true and the user can try again. With no image set,
// the deletion is skipped and clearing changes nothing.
void SettingsScreen::_remove(const ImageSetting& setting) {
  if (const std::optional<std::string> current = setting.get()) {
    std::error_code ec;
    fs::remove(*current, ec);
    // A file that is already gone counts as removed; otherwise a setting pointing to a missing
    // image could not be cleared.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      // The exception object is built only for its message, which combines the path with the
      // system's reason; it is not thrown.
      tk::show_error(frame(), "Failed to save", fs::filesystem_error("cannot delete", *current, ec).what());
      return;
    }
  }
  setting.set(std::nullopt);
  refresh();
}

// The base names "logo" and "signature" are also listed in remove_leftover_branding_copies.
// Renaming one here without changing it there would leave its unfinished copies unrecognised.
const SettingsScreen::ImageSetting SettingsScreen::LOGO{"Choose a logo image", "logo",
                                                   printing::get_configured_logo_path,
                                                   printing::set_configured_logo_path};
const SettingsScreen::ImageSetting SettingsScreen::SIGNATURE{"Choose a signature image", "signature",
                                                        printing::get_configured_signature_path,
                                                        printing::set_configured_signature_path};

}  // namespace app::ui
