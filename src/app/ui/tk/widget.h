#pragma once
// Widget handles: a Tk path name with small helpers over call().
//
// Paths are generated from a counter under their parent (".w12", ".w12.w13"), never from
// record ids or names. A Widget does not own its Tk window: the screen that made it decides
// when to destroy it, and destroying a parent destroys every descendant.

#include <string>
#include <vector>

#include "app/ui/tk/command.h"
#include "app/ui/tk/interp.h"

namespace app::ui::tk {

// A fresh child path under `parent` (the root is ".").
std::string child_path(const std::string& parent);

class Widget {
 public:
  Widget() = default;
  explicit Widget(std::string path) : path_(std::move(path)) {}

  // Creates a widget of `type` ("ttk::label", "canvas", "toplevel") under `parent` with the
  // given option words: Widget::create("ttk::label", parent, "-text", name).
  template <typename... A>
  static Widget create(const char* type, const Widget& parent, const A&... options) {
    Widget w(child_path(parent.path()));
    call(type, w.path_, options...);
    return w;
  }

  const std::string& path() const { return path_; }
  bool valid() const { return !path_.empty(); }

  // The widget command: w("insert", "end", text).
  template <typename... A>
  Obj operator()(const A&... words) const {
    return call(path_, words...);
  }
  template <typename... A>
  void configure(const A&... options) const {
    call(path_, "configure", options...);
  }
  Obj cget(const char* option) const { return call(path_, "cget", option); }

  template <typename... A>
  void pack(const A&... options) const {
    call("pack", path_, options...);
  }
  template <typename... A>
  void grid(const A&... options) const {
    call("grid", path_, options...);
  }
  void pack_forget() const { call("pack", "forget", path_); }
  // grid columnconfigure / rowconfigure of this widget as a master.
  void column_weight(int column, int weight) const;
  void row_weight(int row, int weight) const;

  // Tk's "bind <path> <sequence> <cmd fields>"; replaces earlier bindings of the sequence.
  // With Then::Break the script ends with `break`: the class, toplevel and "all" bindings
  // of the event do not run after it.
  enum class Then { Continue, Break };
  void bind(const char* sequence, const Command& cmd, const char* fields = nullptr,
            Then then = Then::Continue) const;

  bool exists() const;  // false once Tk has destroyed the window
  bool mapped() const;  // winfo ismapped
  std::vector<Widget> children() const;
  void destroy() const;           // no-op when already gone
  void destroy_children() const;  // every child with its descendants

 private:
  std::string path_;
};

// What a classic text widget holds, without Tk's final newline, made safe to store as a field
// of several lines (text::safe_field_text: tab and line feed stay, no other control character).
// How forms read a multi-line text.
std::string text_field_contents(const Widget& text_widget);

// The root window ".".
Widget root();

// "bind <tag> <sequence> <script>" for a bind tag (a class such as "Treeview", "all") with the
// same script template as Widget::bind.
void bind_tag(const std::string& tag, const char* sequence, const Command& cmd, const char* fields = nullptr,
              Widget::Then then = Widget::Then::Continue);

}  // namespace app::ui::tk
