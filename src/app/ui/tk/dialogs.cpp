/*
 * Runs each of the four dialogs through one helper that calls tk_messageBox over the caller's
 * window, waits for the user's answer and returns the name of the pressed button.
 */
#include "app/ui/tk/dialogs.h"

#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/text_fit.h"

namespace app::ui::tk {

namespace {

std::string message_box(const Widget& parent, const char* icon, const char* type,
                        const std::string& title, const std::string& message) {
  // Held until the return expression is done, so the scope spans the whole time the box is open
  // and its nested event loop runs.
  const ModalScope modal;
  return call("tk_messageBox", "-parent", parent.path(), "-icon", icon, "-type", type, "-title", title,
              "-message", clip_message(message))
      .str();
}

}  // namespace

void show_info(const Widget& parent, const std::string& title, const std::string& message) {
  message_box(parent, "info", "ok", title, message);
}

void show_warning(const Widget& parent, const std::string& title, const std::string& message) {
  message_box(parent, "warning", "ok", title, message);
}

void show_error(const Widget& parent, const std::string& title, const std::string& message) {
  message_box(parent, "error", "ok", title, message);
}

bool ask_yes_no(const Widget& parent, const std::string& title, const std::string& message) {
  return message_box(parent, "question", "yesno", title, message) == "yes";
}

}  // namespace app::ui::tk
