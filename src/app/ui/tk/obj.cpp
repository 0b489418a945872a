/*
 * Converts C++ values to reference-counted Tcl_Obj values and back. Text going in takes a short
 * path when it is plain ASCII and otherwise passes through Tcl's UTF-8 converter; text coming out
 * is repaired as well, so callers get valid UTF-8. An Obj holds one reference on its Tcl_Obj from
 * construction to destruction, and copies share that value. The readers ask Tcl to interpret the
 * value and turn a refusal into a TclError.
 */
#include "app/ui/tk/obj.h"

#include <limits>
#include <utility>

#include "app/ui/tk/interp.h"
#include "app/utils/text.h"

namespace app::ui::tk {

namespace {

Tcl_Encoding utf8_encoding() {
  // Loaded once; the built-in "utf-8" encoding needs no files and is never freed.
  static Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

// Tcl 8.6 takes lengths as int. Stopping at half of INT_MAX keeps the cast exact and leaves
// headroom for the conversion, where a NUL grows from one byte to two.
int checked_length(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
    throw TclError("text too long for Tcl");
  }
  return static_cast<int>(text.size());
}

// A zero byte counts as not plain because Tcl stores NUL as C0 80. The same test therefore serves
// both directions: standard text with a 0 byte and internal text with C0 80 both go to the
// converter.
bool plain_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte >= 0x80) return false;
  }
  return true;
}

// The result has a reference count of zero, so the caller must take a reference. The length is
// checked again after conversion because the internal form can be longer than the input.
Tcl_Obj* new_text_obj(std::string_view utf8) {
  if (plain_ascii(utf8)) return Tcl_NewStringObj(utf8.data(), checked_length(utf8));
  const std::string internal = to_tcl_utf(utf8);
  return Tcl_NewStringObj(internal.data(), checked_length(internal));
}

// A surrogate code point written as UTF-8 (ED A0..BF 80..BF): what Tcl leaves of a lone one.
bool surrogate_at(std::string_view s, std::size_t i) {
  // For ED A0 80, A0 & E0 gives A0 and the three bytes match. The ordinary character ED 9F BF does
  // not, since 9F & E0 gives 80.
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
         (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

// Valid UTF-8: each lone surrogate one U+FFFD, any other invalid byte U+FFFD (text::decode).
// Text that is valid already (nearly all) is copied as it is.
std::string valid_utf8(std::string_view s) {
  if (text::is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  // With "a", ED A0 80, "b", the match at i = 1 appends "a" and one U+FFFD, then sets start to 4;
  // "b" is added after the loop. Decoding the surrogate's bytes together with the rest would lose
  // the one-mark-per-surrogate rule.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!surrogate_at(s, i)) continue;
    out += text::encode(text::decode(s.substr(start, i - start)));
    out += "\uFFFD";
    i += 2;
    start = i + 1;
  }
  out += text::encode(text::decode(s.substr(start)));
  return out;
}

}  // namespace

std::string to_tcl_utf(std::string_view utf8) {
  if (plain_ascii(utf8)) return std::string(utf8);
  Tcl_DString ds;
  Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), checked_length(utf8), &ds);
  // The length is passed explicitly and the bytes are copied before the DString that owns them is
  // freed.
  std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
  Tcl_DStringFree(&ds);
  return out;
}

std::string from_tcl_utf(std::string_view tcl_utf) {
  if (plain_ascii(tcl_utf)) return std::string(tcl_utf);
  Tcl_DString ds;
  Tcl_UtfToExternalDString(utf8_encoding(), tcl_utf.data(), checked_length(tcl_utf), &ds);
  std::string out = valid_utf8(
      std::string_view(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds))));
  Tcl_DStringFree(&ds);
  return out;
}

Obj::Obj(const char* text) : Obj(std::string_view(text != nullptr ? text : "")) {}
Obj::Obj(const std::string& text) : Obj(std::string_view(text)) {}
Obj::Obj(std::string_view text) : obj_(new_text_obj(text)) { Tcl_IncrRefCount(obj_); }
Obj::Obj(int value) : obj_(Tcl_NewIntObj(value)) { Tcl_IncrRefCount(obj_); }
Obj::Obj(long value) : obj_(Tcl_NewWideIntObj(value)) { Tcl_IncrRefCount(obj_); }
Obj::Obj(long long value) : obj_(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))) {
  Tcl_IncrRefCount(obj_);
}
Obj::Obj(double value) : obj_(Tcl_NewDoubleObj(value)) { Tcl_IncrRefCount(obj_); }

// Increments the count even for a freshly made object, whose count starts at zero, so the Obj ends
// up as its owner. For an object held elsewhere, such as a list element, it adds a second,
// independent reference.
Obj Obj::adopt(Tcl_Obj* obj) {
  Obj out;
  out.obj_ = obj;
  if (obj != nullptr) Tcl_IncrRefCount(obj);
  return out;
}

Obj::Obj(const Obj& other) : obj_(other.obj_) {
  if (obj_ != nullptr) Tcl_IncrRefCount(obj_);
}

Obj::Obj(Obj&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}

// The by-value parameter has already copied or moved the source, so a swap is enough: the old
// value is released when `other` goes out of scope, and self-assignment is harmless.
Obj& Obj::operator=(Obj other) noexcept {
  std::swap(obj_, other.obj_);
  return *this;
}

Obj::~Obj() {
  if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
}

std::string Obj::str() const {
  if (obj_ == nullptr) return {};
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj_, &length);
  return from_tcl_utf(std::string_view(bytes, static_cast<std::size_t>(length)));
}

long long Obj::to_int() const {
  Tcl_WideInt value = 0;
  // With a null interpreter Tcl leaves no message in the result, so the error text is built here.
  // A null Obj also throws, quoting an empty string; "12.5" is refused instead of being rounded.
  if (obj_ == nullptr || Tcl_GetWideIntFromObj(nullptr, obj_, &value) != TCL_OK) {
    throw TclError("expected an integer but got \"" + str() + "\"");
  }
  return static_cast<long long>(value);
}

double Obj::to_double() const {
  double value = 0;
  if (obj_ == nullptr || Tcl_GetDoubleFromObj(nullptr, obj_, &value) != TCL_OK) {
    throw TclError("expected a number but got \"" + str() + "\"");
  }
  return value;
}

bool Obj::to_bool() const {
  int value = 0;
  // Tcl accepts words such as "yes", "off" and "true" as well as numbers, where anything but zero
  // is true.
  if (obj_ == nullptr || Tcl_GetBooleanFromObj(nullptr, obj_, &value) != TCL_OK) {
    throw TclError("expected a boolean but got \"" + str() + "\"");
  }
  return value != 0;
}

std::vector<Obj> Obj::elements() const {
  std::vector<Obj> out;
  if (obj_ == nullptr) return out;
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, obj_, &count, &items) != TCL_OK) {
    throw TclError("not a list: \"" + str() + "\"");
  }
  out.reserve(static_cast<std::size_t>(count));
  // The array belongs to the list's internal representation, which Tcl may discard when the value
  // is next read as another type. Taking a reference on each element keeps the results valid after
  // that.
  for (int i = 0; i < count; ++i) out.push_back(Obj::adopt(items[i]));
  return out;
}

Obj make_list(const std::vector<Obj>& items) {
  std::vector<Tcl_Obj*> raw;
  raw.reserve(items.size());
  // Tcl lists cannot hold null pointers, so a null Obj becomes an empty element and the positions
  // of the others stay the same. The new list takes its own references on the items.
  for (const Obj& item : items) raw.push_back(item.get() != nullptr ? item.get() : Tcl_NewObj());
  return Obj::adopt(Tcl_NewListObj(static_cast<int>(raw.size()), raw.data()));
}

std::vector<std::string> strings(const Obj& list_value) {
  std::vector<std::string> out;
  for (const Obj& item : list_value.elements()) out.push_back(item.str());
  return out;
}

}  // namespace app::ui::tk
