#pragma once
// The "Settings" tab: the company profile (read-only), the logo and signature images, the
// invoice's theme colour and where the company's contact lines print, and the way into the
// custom layout editor. Every change is stored at once; refresh() re-reads everything shown.
// A chosen image is copied on a worker with its "Choose Image..." button busy (BusyWorker),
// so a big file leaves the window answering. The copy waits under a temporary name
// (file_io::StagedFile) and replaces the stored image only when its outcome is taken on the
// GUI thread; dropped when the screen goes first, it changes nothing.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/busy_worker.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

// The branding folder of the data folder, created with its parents when missing.
std::filesystem::path _branding_dir();

// Removes the temporary logo and signature copies a killed run left in the branding folder,
// written before `older_than` (file_io::remove_stale_temps); returns how many.
int remove_leftover_branding_copies(std::filesystem::file_time_type older_than);

class SettingsScreen : public ScrollableFrame {
 public:
  explicit SettingsScreen(const tk::Widget& parent);

  // Re-reads the company profile and the branding and printing settings.
  void refresh();

  const tk::Widget& profile_box() const { return profile_box_; }
  const tk::Widget& theme_swatch() const { return theme_swatch_; }
  std::string logo_status() const { return logo_status_var_.get(); }
  std::string signature_status() const { return signature_status_var_.get(); }
  std::string theme_color_text() const { return theme_color_var_.get(); }

 private:
  // An image setting: its getter and setter and the texts of its choose dialog.
  struct ImageSetting;
  // A chosen image that passed the checks: the file chosen and where its copy goes.
  struct ImageCopy {
    std::filesystem::path source;
    std::filesystem::path dest;
  };
  static const ImageSetting LOGO;
  static const ImageSetting SIGNATURE;

  void _build();
  void _open_custom_layout();
  void _set_contact_placement();
  void _refresh_theme_swatch();
  void _choose_theme_color();
  void _reset_theme_color();
  static std::string _image_status(const std::optional<std::string>& path);
  // The file dialog and the checks of a chosen image, on the GUI thread; nothing when the
  // choice was cancelled or refused (the error box has then been shown).
  std::optional<ImageCopy> _choose_image(const std::string& title, const std::string& dest_name);
  // Copies the chosen image on `copying`'s worker with `button` busy, then stores the setting.
  void _choose(const ImageSetting& setting, const tk::Widget& button, BusyWorker& copying);
  void _remove(const ImageSetting& setting);

  tk::Widget section_heading(const std::string& text, int pady_top) const;
  tk::Widget note(const std::string& text, int pady_bottom) const;
  // A section's heading and its note, 6 px above what follows.
  void section(const std::string& title, int pady_top, const std::string& text) const;
  // Heading, note, status line and the "Choose Image..." / remove buttons of one image.
  // Returns the "Choose Image..." button.
  tk::Widget build_image_section(const std::string& title, const std::string& text, const tk::StringVar& status,
                                 const tk::Command& choose, const std::string& remove_text,
                                 const tk::Command& remove, int pady_bottom);
  void add_profile_row(const std::string& caption, const std::string& value);

  tk::Widget profile_box_;
  tk::Widget theme_swatch_;
  tk::StringVar logo_status_var_;
  tk::StringVar signature_status_var_;
  tk::StringVar theme_color_var_;
  tk::StringVar contact_placement_var_;
  tk::Command choose_logo_cmd_;
  tk::Command remove_logo_cmd_;
  tk::Command choose_signature_cmd_;
  tk::Command remove_signature_cmd_;
  tk::Command choose_color_cmd_;
  tk::Command reset_color_cmd_;
  tk::Command placement_cmd_;
  tk::Command open_layout_cmd_;
  tk::Widget choose_logo_button_;
  tk::Widget choose_signature_button_;
  // Last, so that a copy still running is dropped before anything it would touch goes.
  BusyWorker logo_copy_;
  BusyWorker signature_copy_;
};

}  // namespace app::ui
