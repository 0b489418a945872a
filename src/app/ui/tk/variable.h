#pragma once
// Tk text variables (for -textvariable) with write traces in C.
//
// The variable name is generated from a counter (::tarnlow::v<N>), never from data. The value
// is read and written as standard UTF-8. The variable is unset, and its traces removed, with
// the object.

#include <functional>
#include <memory>
#include <string>

namespace app::ui::tk {

class StringVar {
 public:
  // What the variable holds: any text as written, or the text of a one-line field as it will
  // be saved (FieldVar).
  enum class Holds { AnyText, OneLineField };

  explicit StringVar(const std::string& initial = "", Holds holds = Holds::AnyText);
  ~StringVar();
  StringVar(const StringVar&) = delete;
  StringVar& operator=(const StringVar&) = delete;

  const std::string& name() const { return name_; }
  std::string get() const;
  // What the one-line field bound to this variable holds, made safe to store: get() through
  // text::safe_field_text (no NUL or other control character; tab and line breaks a blank).
  // How forms read a typed or pasted text.
  std::string field_text() const;
  void set(const std::string& value);

  // Calls `fn` after every write (from C++ or from a widget). Exceptions are caught and
  // reported. One listener per variable; a new one replaces the old.
  void on_write(std::function<void()> fn);

  struct Trace;

 private:
  void install_trace();

  std::string name_;
  std::unique_ptr<Trace> trace_;
};

// The variable of a one-line field (a ttk::entry or combobox whose text is saved): every write,
// a paste or a typed key as much as set(), leaves it holding field_text(), so the field shows
// what will be saved. A pasted "Chattogram\u0085Bangladesh" shows (and is) "Chattogram
// Bangladesh", not the two words run together.
class FieldVar : public StringVar {
 public:
  explicit FieldVar(const std::string& initial = "") : StringVar(initial, Holds::OneLineField) {}
};

}  // namespace app::ui::tk
