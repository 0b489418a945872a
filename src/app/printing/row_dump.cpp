/*
 * Turns a row tree into indented text by walking it depth first. dump goes through a list in order
 * and visits each row with a Dumper, whose overload for that kind appends to the one output string
 * shared by all levels. Overloads for kinds with nested rows call dump again at a greater depth. A
 * kind added to the row variant needs an overload here, or std::visit does not compile.
 */
#include "app/printing/row_dump.h"

#include <nlohmann/json.hpp>

namespace app::printing {

namespace {

std::string quoted(const std::string& text) {
  // Indent -1 keeps the JSON compact, and line breaks in the text are escaped, so a row stays on
  // one line. The replace handler puts U+FFFD for invalid UTF-8, where the default handler would
  // throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string quoted(const std::optional<std::string>& text) {
  // An absent text gives a bare null, distinct from the text "null", which comes out in quotes.
  return text ? quoted(*text) : "null";
}

std::string colour(const Color& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The leading blank belongs to the result, so a flag that is off leaves no trailing blank.
std::string flag(bool on, const char* name) { return on ? std::string(" ") + name : ""; }

// Declared ahead because Dumper and dump call each other.
void dump(const RowList& rows, int depth, std::string& out);

struct Dumper {
  int depth;
  std::string& out;

  std::string pad(int extra = 0) const { return std::string(2 * (depth + extra), ' '); }
  void line(const std::string& text) const { out += pad() + text + "\n"; }

  void operator()(const LogoRow& r) const { line("logo " + quoted(r.path)); }
  void operator()(const SignatureRow& r) const { line("signature " + quoted(r.path)); }
  void operator()(const RuleRow&) const { line("rule"); }
  void operator()(const SpacerRow& r) const { line("spacer " + std::to_string(r.height)); }
  void operator()(const LineRow& r) const {
    line("line " + quoted(r.text) + flag(r.bold, "bold") + flag(r.center, "center"));
  }
  void operator()(const LabeledLineRow& r) const {
    line("labeled_line " + quoted(r.label) + " " + quoted(r.value));
  }
  void operator()(const UTitleRow& r) const { line("utitle " + quoted(r.text)); }
  void operator()(const HeaderNameRow& r) const { line("header_name " + quoted(r.text)); }
  void operator()(const KvRow& r) const {
    line("kv " + quoted(r.label) + " " + quoted(r.value) + flag(r.bold, "bold") +
         (r.fill ? " fill=" + colour(*r.fill) : ""));
  }
  void operator()(const BulletRow& r) const { line("bullet " + quoted(r.text)); }
  void operator()(const Cols3Row& r) const {
    line("cols3 " + quoted(r.sl) + " " + quoted(r.particular) + " " + quoted(r.amount) +
         flag(r.bold, "bold"));
  }
  void operator()(const Cols4Row& r) const {
    line("cols4 " + quoted(r.date) + " " + quoted(r.method) + " " + quoted(r.amount) + " " +
         quoted(r.note) + flag(r.bold, "bold"));
  }
  void operator()(const TwoColRow& r) const {
    // The column headings sit one level in and their rows two: at depth 0, "left:" follows 2
    // blanks and its rows 4.
    line("two_col left_width=" + std::to_string(r.left_width) + " gap=" + std::to_string(r.gap));
    out += pad(1) + "left:\n";
    dump(r.left_rows, depth + 2, out);
    out += pad(1) + "right:\n";
    dump(r.right_rows, depth + 2, out);
  }
  void operator()(const BoxRow& r) const {
    line("box padding=" + std::to_string(r.padding));
    dump(r.inner_rows, depth + 1, out);
  }
  void operator()(const BgBlockRow& r) const {
    line("bg_block fill=" + colour(r.fill));
    dump(r.inner_rows, depth + 1, out);
  }
  void operator()(const UnknownRow& r) const { line("unknown " + quoted(r.kind)); }
};

void dump(const RowList& rows, int depth, std::string& out) {
  for (const RowPtr& row : rows) {
    // A null pointer has no data to visit, so it gets a line of its own and keeps its place
    // visible.
    if (!row) {
      out += std::string(2 * depth, ' ') + "null\n";
      continue;
    }
    std::visit(Dumper{depth, out}, row->data);
  }
}

}  // namespace

std::string dump_rows(const RowList& rows) {
  std::string out;
  dump(rows, 0, out);
  return out;
}

}  // namespace app::printing
