/*
 * Builds the word list for a Tk file dialog, runs it and turns the result into file names. The
 * three ask functions share dialog_words(), which leaves out options that are empty, and
 * run_dialog(), which keeps a modal scope open for the call. On X11 the filter patterns are
 * widened to both letter cases, and a save dialog then gets its default extension worked out here.
 * An empty result from Tk means the user cancelled.
 */
#include "app/ui/tk/file_dialogs.h"

#include <regex>

#include "app/platform/data_root.h"
#include "app/ui/tk/lifetime.h"

namespace app::ui::tk {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool on_x11() { return call("tk", "windowingsystem").str() == "x11"; }

Obj filetypes_list(const std::vector<FileType>& types, bool widen) {
  std::vector<Obj> out;
  for (const FileType& type : types) {
    std::vector<Obj> patterns;
    for (const std::string& pattern : type.patterns) {
      patterns.emplace_back(widen ? any_case_pattern(pattern) : pattern);
    }
    out.push_back(list(type.label, make_list(patterns)));
  }
  return make_list(out);
}

// The "*.ext" of the first file type, as Tk derives a save dialog's extension from plain
// patterns (which it no longer recognises once widened).
std::string first_extension(const std::vector<FileType>& types) {
  // Accepts one extension of word characters: "*.tar.gz" has a second dot and fails, so
  // {"*.tar.gz", "*.zip"} gives ".zip", substr(1) dropping the star.
  static const std::regex simple(R"(^\*\.\w+$)");
  if (types.empty()) return {};
  for (const std::string& pattern : types.front().patterns) {
    if (std::regex_match(pattern, simple)) return pattern.substr(1);
  }
  return {};
}

std::vector<Obj> dialog_words(const char* command, const Widget& parent, const FileDialogOptions& options,
                              bool save) {
  const bool widen = on_x11();
  std::vector<Obj> words{command, "-parent", parent.path()};
  if (!options.title.empty()) words.insert(words.end(), {"-title", options.title});
  if (!options.filetypes.empty()) {
    words.insert(words.end(), {"-filetypes", filetypes_list(options.filetypes, widen)});
  }
  const std::filesystem::path dir = options.initialdir.value_or(home_folder());
  words.insert(words.end(), {"-initialdir", dir.string()});
  if (save) {
    if (!options.initialfile.empty()) words.insert(words.end(), {"-initialfile", options.initialfile});
    std::string extension = options.defaultextension;
    // Needed only where the patterns were widened; an extension given by the caller wins, and with
    // neither the option is left out.
    if (extension.empty() && widen) extension = first_extension(options.filetypes);
    if (!extension.empty()) words.insert(words.end(), {"-defaultextension", extension});
  }
  return words;
}

Obj run_dialog(const std::vector<Obj>& words) {
  const ModalScope modal;
  return eval(words);
}

}  // namespace

std::string any_case_pattern(const std::string& pattern) {
  // Brackets and backslashes are already glob syntax; wrapping the letters inside "[a-z]" would
  // nest brackets and change what it matches.
  if (pattern.find_first_of("[]\\") != std::string::npos) return pattern;
  std::string out;
  // Works byte by byte: "*.7z" gives "*.7[zZ]", and the bytes of a UTF-8 letter outside ASCII pass
  // through unchanged.
  for (char c : pattern) {
    if (is_ascii_letter(c)) {
      out += '[';
      out += lower(c);
      out += upper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::filesystem::path home_folder() { return platform::home_dir(); }

std::optional<std::string> ask_open_file(const Widget& parent, const FileDialogOptions& options) {
  const std::string chosen = run_dialog(dialog_words("tk_getOpenFile", parent, options, false)).str();
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

std::vector<std::string> ask_open_files(const Widget& parent, const FileDialogOptions& options) {
  std::vector<Obj> words = dialog_words("tk_getOpenFile", parent, options, false);
  words.insert(words.end(), {"-multiple", 1});
  std::vector<std::string> out;
  // With -multiple the result is a Tcl list even for one file; a cancelled dialog yields no names
  // and so an empty vector.
  for (std::string& name : strings(run_dialog(words))) {
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

std::optional<std::string> ask_save_file(const Widget& parent, const FileDialogOptions& options) {
  const std::string chosen = run_dialog(dialog_words("tk_getSaveFile", parent, options, true)).str();
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

}  // namespace app::ui::tk
