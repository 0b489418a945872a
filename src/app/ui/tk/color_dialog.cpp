/*
 * Opens Tk's colour chooser, first testing the starting colour against Tk itself so that a bad
 * stored value can't make the dialog fail.
 */
#include "app/ui/tk/color_dialog.h"

#include "app/ui/tk/lifetime.h"

namespace app::ui::tk {

namespace {

bool known_colour(const Widget& parent, const std::string& colour) {
  if (colour.empty()) return false;
  try {
    call("winfo", "rgb", parent.path(), colour);
    return true;
  } catch (const TclError&) {
    return false;
  }
}

}  // namespace

// Optional arguments are appended only when usable. Cancelling makes tk_chooseColor return an
// empty string, which becomes nullopt.
std::optional<std::string> ask_color(const Widget& parent, const std::string& initial, const std::string& title) {
  std::vector<Obj> words{"tk_chooseColor", "-parent", parent.path()};
  if (known_colour(parent, initial)) words.insert(words.end(), {"-initialcolor", initial});
  if (!title.empty()) words.insert(words.end(), {"-title", title});
  const ModalScope modal;
  const std::string chosen = eval(words).str();
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

}  // namespace app::ui::tk
