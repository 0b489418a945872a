#pragma once
// A readable dump of a row tree: one row a line, its kind then its fields in order, nested
// rows indented by two blanks. Texts are JSON strings (UTF-8 kept), colours "(r, g, b)".
//
//   two_col left_width=130 gap=20
//     left:
//       logo "/data/branding/logo.png"
//     right:
//       header_name "Halvory Tarnlow"
//   kv "Due" "৳0.01" bold fill=(200, 30, 30)

#include <string>

#include "app/printing/rows.h"

namespace app::printing {

std::string dump_rows(const RowList& rows);

}  // namespace app::printing
