#pragma once
// Open and save dialogs over Tk's tk_getOpenFile / tk_getSaveFile.
//
// Every dialog is parented to the asking widget's window and starts in the user's home folder
// unless told otherwise. On X11 Tk's own dialog matches the patterns case-sensitively, so
// each pattern is widened there to every letter case ("*.jpg" becomes "*.[jJ][pP][gG]") and
// "PHOTO.JPG" is offered too. Several chosen files come back as a Tcl list and are read as
// one, so names with spaces, braces or Bengali letters arrive whole.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/tk/widget.h"

namespace app::ui::tk {

struct FileType {
  std::string label;                  // "Images"
  std::vector<std::string> patterns;  // {"*.png", "*.jpg"}
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileType> filetypes;      // patterns as the screen lists them; matched in any letter case
  std::string initialfile;              // save dialog: proposed name
  std::string defaultextension;         // save dialog: ".zip"
  std::optional<std::filesystem::path> initialdir;  // default: the user's home folder
};

// nullopt = cancelled.
std::optional<std::string> ask_open_file(const Widget& parent, const FileDialogOptions& options);
// Empty = cancelled.
std::vector<std::string> ask_open_files(const Widget& parent, const FileDialogOptions& options);
// nullopt = cancelled. Without a defaultextension the first "*.ext" pattern of the first file
// type is appended to a name typed without an extension, as Tk does with plain patterns.
std::optional<std::string> ask_save_file(const Widget& parent, const FileDialogOptions& options);

// "*.jpg" -> "*.[jJ][pP][gG]": every ASCII letter becomes a bracket of its two cases. A
// pattern that already holds brackets or backslashes is returned unchanged.
std::string any_case_pattern(const std::string& pattern);

// The user's home folder (platform::home_dir()).
std::filesystem::path home_folder();

}  // namespace app::ui::tk
