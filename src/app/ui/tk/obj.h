#pragma once
// Tcl_Obj values for the Tk layer.
//
// Every value handed to Tcl travels as its own Tcl_Obj: texts, numbers and lists are built as
// real objects and never pasted into a script. Texts cross the boundary in standard UTF-8 on
// the C++ side; the conversion to and from Tcl's internal form (where NUL is two bytes and
// characters outside the BMP are surrogate pairs) happens here, so emoji and NUL survive.

#include <tcl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app::ui::tk {

// Standard UTF-8 <-> Tcl's internal UTF-8. from_tcl_utf always gives valid UTF-8: Tcl's
// converter hands a lone surrogate (ED A0 80 for \ud800) through as it is, and those become
// one U+FFFD each, as does any other sequence that is not UTF-8. A NUL (C0 80) comes back as
// the byte 0.
std::string to_tcl_utf(std::string_view utf8);
std::string from_tcl_utf(std::string_view tcl_utf);

// A counted reference to a Tcl_Obj (null allowed). Implicitly made from texts and numbers, so
// argument lists read naturally: call(path, "configure", "-text", name, "-width", 20).
class Obj {
 public:
  Obj() = default;
  Obj(const char* text);
  Obj(const std::string& text);
  Obj(std::string_view text);
  Obj(int value);
  Obj(long value);
  Obj(long long value);
  Obj(unsigned value) : Obj(static_cast<long long>(value)) {}
  Obj(unsigned long value) : Obj(static_cast<long long>(value)) {}
  Obj(double value);

  // Takes a reference of its own on `obj`.
  static Obj adopt(Tcl_Obj* obj);

  Obj(const Obj& other);
  Obj(Obj&& other) noexcept;
  Obj& operator=(Obj other) noexcept;
  ~Obj();

  Tcl_Obj* get() const { return obj_; }
  bool is_null() const { return obj_ == nullptr; }

  // The value as standard UTF-8 text ("" for a null Obj).
  std::string str() const;
  // Numeric readings; throw TclError when the value is not a number.
  long long to_int() const;
  double to_double() const;
  bool to_bool() const;
  // The elements of the value read as a Tcl list; throws TclError when it is not a list.
  std::vector<Obj> elements() const;

 private:
  Tcl_Obj* obj_ = nullptr;
};

// A real Tcl list of the given values: list(FONT_FAMILY, 10, "bold").
Obj make_list(const std::vector<Obj>& items);
template <typename... A>
Obj list(const A&... items) {
  return make_list(std::vector<Obj>{Obj(items)...});
}

// The element texts of a list value.
std::vector<std::string> strings(const Obj& list_value);

}  // namespace app::ui::tk
