#pragma once
// The row language of printed documents, and the result of every print operation.
//
// A document is an ordered list of rows drawn top to bottom. "two_col", "box" and "bg_block"
// hold further row lists, so a document is a tree, nesting to any depth. Rows are immutable
// and held by shared pointers: the image cache of a render is keyed by a row's identity (its
// address), so a row keeps its identity for the whole render, and box fragments made by the
// paginator hold the very inner rows of the box they were cut from.
//
// Building rows:
//   RowList rows;
//   rows.push_back(line_row("Bill", /*bold=*/true, /*center=*/true));
//   rows.push_back(kv_row("Due", "Tk 5.00", true, DUE_COLOR));
//   rows.push_back(box_row({cols3_row("1", "Freight", "100.00")}, 14));

#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/printing/color.h"

namespace app::printing {

struct PrintRow;
using RowPtr = std::shared_ptr<const PrintRow>;
using RowList = std::vector<RowPtr>;

// Fields of each kind, in the order of the row language.
struct LogoRow {  // "logo": the company logo, scaled to the row width and 110 px
  std::optional<std::string> path;
};
struct SignatureRow {  // "signature": as "logo" with 65 px
  std::optional<std::string> path;
};
struct RuleRow {};  // "rule": a 1 px line half way down, in the theme colour
struct SpacerRow {  // "spacer": blank space
  int height = 0;
};
struct LineRow {  // "line": one line of text
  std::string text;
  bool bold = false;
  bool center = false;
};
struct LabeledLineRow {  // "labeled_line": bold label, then the value
  std::string label;
  std::string value;
};
struct UTitleRow {  // "utitle": centred, bold, underlined title in the theme colour
  std::string text;
};
struct HeaderNameRow {  // "header_name": the company name in the theme colour
  std::string text;
};
struct KvRow {  // "kv": label left, value right-aligned; fill absent means black
  std::string label;
  std::string value;
  bool bold = false;
  std::optional<Color> fill;
};
struct BulletRow {  // "bullet": a small dot and the text
  std::string text;
};
struct Cols3Row {  // "cols3": a row of the item table
  std::string sl;
  std::string particular;
  std::string amount;
  bool bold = false;
};
struct Cols4Row {  // "cols4": a row of the payment history
  std::string date;
  std::string method;
  std::string amount;
  std::string note;
  bool bold = false;
};
struct TwoColRow {  // "two_col": two independent columns side by side
  RowList left_rows;
  RowList right_rows;
  int left_width = 0;
  int gap = 0;
};
struct BoxRow {  // "box": inner rows inside a 1 px border, indented by the padding
  RowList inner_rows;
  int padding = 0;
};
struct BgBlockRow {  // "bg_block": inner rows over a filled band
  RowList inner_rows;
  Color fill;
};
// A row of a kind outside the language: 34 px tall, draws nothing. Holding the name of a
// known kind, it stands for a row of that kind without its fields, which measuring or
// drawing refuses where the fields would be read; "rule" has none and is a plain rule, and a
// "logo" or "signature" without a path has no image.
struct UnknownRow {
  std::string kind;
};

struct PrintRow {
  using Data = std::variant<LogoRow, SignatureRow, RuleRow, SpacerRow, LineRow, LabeledLineRow,
                            UTitleRow, HeaderNameRow, KvRow, BulletRow, Cols3Row, Cols4Row,
                            TwoColRow, BoxRow, BgBlockRow, UnknownRow>;
  Data data;

  // The kind text: "logo", "signature", "rule", "spacer", "line", "labeled_line", "utitle",
  // "header_name", "kv", "bullet", "cols3", "cols4", "two_col", "box", "bg_block", or the
  // text an unknown row carries.
  std::string_view kind() const;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&data);
  }
};

// A new shared row from the fields of one kind: make_row(BoxRow{inner, 14}).
template <class Fields>
RowPtr make_row(Fields fields) {
  return std::make_shared<const PrintRow>(PrintRow{PrintRow::Data{std::move(fields)}});
}

RowPtr logo_row(std::optional<std::string> path);
RowPtr signature_row(std::optional<std::string> path);
RowPtr rule_row();
RowPtr spacer_row(int height);
RowPtr line_row(std::string text, bool bold = false, bool center = false);
RowPtr labeled_line_row(std::string label, std::string value);
RowPtr utitle_row(std::string text);
RowPtr header_name_row(std::string text);
RowPtr kv_row(std::string label, std::string value, bool bold = false,
              std::optional<Color> fill = std::nullopt);
RowPtr bullet_row(std::string text);
RowPtr cols3_row(std::string sl, std::string particular, std::string amount, bool bold = false);
RowPtr cols4_row(std::string date, std::string method, std::string amount, std::string note,
                 bool bold = false);
RowPtr two_col_row(RowList left_rows, RowList right_rows, int left_width, int gap);
RowPtr box_row(RowList inner_rows, int padding);
RowPtr bg_block_row(RowList inner_rows, Color fill);
RowPtr unknown_row(std::string kind);

// Thrown when a row lacks the fields its kind needs (an UnknownRow named after a known kind,
// or a null row pointer in a list). The document builders never produce one.
struct MalformedRowError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Outcome of printing or rendering, for the screens. Three forms: failure (ok false, error
// set); PDF written (ok true, saved_path set); sent to a thermal printer (ok true only).
struct PrintResult {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::string> saved_path;

  static PrintResult failure(std::string message) { return {false, std::move(message), {}}; }
  static PrintResult saved(std::string path) { return {true, {}, std::move(path)}; }
  static PrintResult printed() { return {true, {}, {}}; }
};

}  // namespace app::printing
