/*
 * Builds rows of each kind and gives the kind text of a finished row. A builder moves its
 * arguments into the struct of its kind, and make_row wraps that in a PrintRow behind a shared
 * pointer to const. Values are stored as given, without range checks. Reading goes the other way:
 * kind() visits the stored alternative with KindName.
 */
#include "app/printing/rows.h"

#include <utility>

namespace app::printing {

namespace {

struct KindName {
  std::string_view operator()(const LogoRow&) const { return "logo"; }
  std::string_view operator()(const SignatureRow&) const { return "signature"; }
  std::string_view operator()(const RuleRow&) const { return "rule"; }
  std::string_view operator()(const SpacerRow&) const { return "spacer"; }
  std::string_view operator()(const LineRow&) const { return "line"; }
  std::string_view operator()(const LabeledLineRow&) const { return "labeled_line"; }
  std::string_view operator()(const UTitleRow&) const { return "utitle"; }
  std::string_view operator()(const HeaderNameRow&) const { return "header_name"; }
  std::string_view operator()(const KvRow&) const { return "kv"; }
  std::string_view operator()(const BulletRow&) const { return "bullet"; }
  std::string_view operator()(const Cols3Row&) const { return "cols3"; }
  std::string_view operator()(const Cols4Row&) const { return "cols4"; }
  std::string_view operator()(const TwoColRow&) const { return "two_col"; }
  std::string_view operator()(const BoxRow&) const { return "box"; }
  std::string_view operator()(const BgBlockRow&) const { return "bg_block"; }
  // This view points into the row's own string, so it must not outlive the row; the other
  // overloads return literals, which last for the whole program.
  std::string_view operator()(const UnknownRow& row) const { return row.kind; }
};

}  // namespace

// The text alone does not identify the stored type: unknown_row("box") reports "box" like a real
// box, yet as<BoxRow>() on it gives null.
std::string_view PrintRow::kind() const { return std::visit(KindName{}, data); }

RowPtr logo_row(std::optional<std::string> path) { return make_row(LogoRow{std::move(path)}); }
RowPtr signature_row(std::optional<std::string> path) {
  return make_row(SignatureRow{std::move(path)});
}
RowPtr rule_row() { return make_row(RuleRow{}); }
RowPtr spacer_row(int height) { return make_row(SpacerRow{height}); }
RowPtr line_row(std::string text, bool bold, bool center) {
  return make_row(LineRow{std::move(text), bold, center});
}
RowPtr labeled_line_row(std::string label, std::string value) {
  return make_row(LabeledLineRow{std::move(label), std::move(value)});
}
RowPtr utitle_row(std::string text) { return make_row(UTitleRow{std::move(text)}); }
RowPtr header_name_row(std::string text) { return make_row(HeaderNameRow{std::move(text)}); }
// A missing fill stays absent instead of becoming black here, so a dump still tells it from an
// explicit black.
RowPtr kv_row(std::string label, std::string value, bool bold, std::optional<Color> fill) {
  return make_row(KvRow{std::move(label), std::move(value), bold, fill});
}
RowPtr bullet_row(std::string text) { return make_row(BulletRow{std::move(text)}); }
RowPtr cols3_row(std::string sl, std::string particular, std::string amount, bool bold) {
  return make_row(Cols3Row{std::move(sl), std::move(particular), std::move(amount), bold});
}
RowPtr cols4_row(std::string date, std::string method, std::string amount, std::string note,
                 bool bold) {
  // The fields are filled by position, so this order must match the declaration in Cols4Row; two
  // swapped strings would still compile.
  return make_row(Cols4Row{std::move(date), std::move(method), std::move(amount),
                           std::move(note), bold});
}
// Only the lists are moved or copied, never the rows they point to, so nested rows keep the
// addresses that identify them.
RowPtr two_col_row(RowList left_rows, RowList right_rows, int left_width, int gap) {
  return make_row(TwoColRow{std::move(left_rows), std::move(right_rows), left_width, gap});
}
RowPtr box_row(RowList inner_rows, int padding) {
  return make_row(BoxRow{std::move(inner_rows), padding});
}
RowPtr bg_block_row(RowList inner_rows, Color fill) {
  return make_row(BgBlockRow{std::move(inner_rows), fill});
}
RowPtr unknown_row(std::string kind) { return make_row(UnknownRow{std::move(kind)}); }

}  // namespace app::printing
