#pragma once
// An ESC/POS command writer that composes a whole receipt in memory. Nothing is sent until the
// caller hands bytes() to the spooler as one raw job, so a receipt that cannot be composed
// prints nothing at all.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::printing {

// A character code table of a printer: its number for ESC t n and the iconv name of the
// single-byte code page it holds.
struct CodeTable {
  int number = 0;
  std::string charset;
};

// What the writer knows of a printer model.
struct PrinterProfile {
  std::vector<CodeTable> code_tables;  // any order; searched by rising number
  bool full_cut = true;
  bool partial_cut = true;
};

// The tables of an ordinary 80 mm receipt printer: PC437, PC850, PC860, PC863, PC865, WPC1252,
// PC866, PC852, PC858; full and partial cut.
const PrinterProfile& default_printer_profile();

// A text as a receipt prints it: text::paper_text, less the invisible format characters
// (text::is_default_ignorable: zero-width space and joiners, direction marks, the byte-order
// mark, the soft hyphen ...), which print nothing, as on a drawn page, where no code table
// would give them a "?". "Rahim\u200b Traders" -> "Rahim Traders".
std::string receipt_text(std::string_view utf8);

enum class Align { Left = 0, Center = 1 };

class EscPosWriter {
 public:
  explicit EscPosWriter(const PrinterProfile& profile = default_printer_profile());
  ~EscPosWriter();
  EscPosWriter(const EscPosWriter&) = delete;
  EscPosWriter& operator=(const EscPosWriter&) = delete;

  // Each sends its command only when its argument is given, in the order size, bold, align:
  // GS ! n (0x11 double width and height, 0x00 normal), ESC E n, ESC a n.
  void set(std::optional<bool> double_size, std::optional<bool> bold, std::optional<Align> align);
  void bold(bool on);
  void align(Align a);

  // Writes UTF-8 text as receipt_text gives it: a tab or a line break is one blank and every
  // other control character and invisible format character is left out, so no byte of a text
  // is a printer command.
  // A text holding any character U+4E00..U+9FA5 goes whole in GB18030.
  // Otherwise characters below 128 go unchanged; others in the current code table, or in
  // another table that holds them (one already used in this receipt first, then by rising
  // number) after ESC t n; a character no table holds prints as "?". The first character of
  // the receipt selects a table. Bytes that are not UTF-8 count as U+FFFD (so "?").
  void text(std::string_view utf8);
  void textln(std::string_view utf8);  // text, then the line feed command (LF)

  // ESC d 6, then GS V 0 when the printer cuts fully, else GS V 1 when it cuts partly, else
  // nothing more.
  void cut();

  const std::string& bytes() const { return out_; }

 private:
  struct Table;
  // The byte of `cp` in table `t`, nullopt when the table lacks it.
  static std::optional<char> byte_in(Table& t, char32_t cp);
  Table* find_table_for(char32_t cp);
  void select(Table& t);
  void raw(std::initializer_list<unsigned char> command);

  std::string out_;
  std::vector<Table> tables_;  // by rising number
  Table* current_ = nullptr;
  PrinterProfile profile_;
};

}  // namespace app::printing
