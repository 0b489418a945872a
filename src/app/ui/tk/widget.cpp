/*
 * Turns operations on a widget into Tcl commands addressed by its path. No window state is kept
 * here: exists(), mapped() and children() ask Tk each time, and destroy() goes through exists()
 * first.
 */
#include "app/ui/tk/widget.h"

#include <atomic>

#include "app/utils/text.h"

namespace app::ui::tk {

namespace {
std::atomic<unsigned long long> g_counter{0};
}

// One counter serves every parent, so a leaf name does not come back after its widget is
// destroyed. The root needs its own case, since joining "." and "w7" with another dot would give
// "..w7".
std::string child_path(const std::string& parent) {
  const std::string leaf = "w" + std::to_string(++g_counter);
  return parent == "." ? "." + leaf : parent + "." + leaf;
}

Widget root() { return Widget("."); }

std::string text_field_contents(const Widget& text_widget) {
  return app::text::safe_field_text(text_widget("get", "1.0", "end-1c").str(),
                                    app::text::FieldLines::Several);
}

void Widget::column_weight(int column, int weight) const {
  call("grid", "columnconfigure", path_, column, "-weight", weight);
}

void Widget::row_weight(int row, int weight) const {
  call("grid", "rowconfigure", path_, row, "-weight", weight);
}

namespace {

std::string bind_script(const Command& cmd, const char* fields, Widget::Then then) {
  std::string script = cmd.script(fields);
  // The newline ends the callback's command, so break runs after it as a command of its own.
  if (then == Widget::Then::Break) script += "\nbreak";
  return script;
}

}  // namespace

void Widget::bind(const char* sequence, const Command& cmd, const char* fields, Then then) const {
  cmd.set_window(path_);
  call("bind", path_, sequence, bind_script(cmd, fields, then));
}

void bind_tag(const std::string& tag, const char* sequence, const Command& cmd, const char* fields,
              Widget::Then then) {
  call("bind", tag, sequence, bind_script(cmd, fields, then));
}

bool Widget::exists() const {
  // Order matters: Tk is not called once it is gone, nor for a handle with an empty path.
  return tk_alive() && valid() && call("winfo", "exists", path_).to_bool();
}

bool Widget::mapped() const { return exists() && call("winfo", "ismapped", path_).to_bool(); }

std::vector<Widget> Widget::children() const {
  std::vector<Widget> out;
  for (const std::string& child : strings(call("winfo", "children", path_))) out.emplace_back(child);
  return out;
}

void Widget::destroy() const {
  if (exists()) call("destroy", path_);
}

void Widget::destroy_children() const {
  // The loop walks a list of its own, so destroying windows does not disturb it.
  for (const Widget& child : children()) child.destroy();
}

}  // namespace app::ui::tk
