#pragma once
// Bounding texts that come from the records or the web before Tk shows them.
//
// X11 refuses windows and pixmaps wider or taller than 32767 pixels, and Tk makes one the size
// a label asks for: a stored text of some thousand characters (or a wrapped one of some ten
// thousand) ends the process with an X error. Every widget that shows such a text shows it
// through one of these; the stored value itself stays whole.
//
// Cuts fall between code points, never inside a UTF-8 sequence, and only at the starts of the
// clusters Tk shapes and moves its insertion cursor by (app/utils/clusters.h), so no broken
// glyph shows.

#include <cstddef>
#include <functional>
#include <string>

#include "app/ui/tk/obj.h"

namespace app::ui::tk {

inline constexpr const char* kEllipsis = "\u2026";

// Room for a wrapped label's text: enough for any address or note, and at most a few dozen
// lines at the narrowest wrap length the screens use.
inline constexpr std::size_t kShownTextChars = 600;

// Room for a table cell: wider than any column; Tk lays out a cell's whole text at every
// redraw, so a cell of 100,000 characters would make scrolling take seconds.
inline constexpr std::size_t kCellChars = 300;

// `text` cut to at most `max_chars` code points and given "…"; unchanged when it fits.
std::string clip_text(const std::string& text, std::size_t max_chars = kShownTextChars);
inline std::string clip_cell(const std::string& text) { return clip_text(text, kCellChars); }

// `text` with its middle replaced by "…" when it is longer than `max_chars` code points, so
// both its start and its end (often the reason of a message) stay; unchanged when it fits.
std::string clip_middle(const std::string& text, std::size_t max_chars);

// A message box's text: each line clipped in its middle and at most a screenful of lines. A
// line ends at each line break (text::splits_lines; a CR LF pair is one), which shows as a
// line feed.
std::string clip_message(const std::string& text);

// The longest start of `text` (whole clusters) that, with "…" after it, `width_of` finds
// within `max_width` pixels; `text` itself when it fits, "…" alone when nothing else does.
// Measures O(log n) times, whatever the length.
std::string fit_width(const std::string& text, int max_width, const std::function<int(const std::string&)>& width_of);
// The same with Tk's measure of `font` ("font measure").
std::string fit_width(const std::string& text, const Obj& font, int max_width);

// `text` (clipped as clip_text) with line breaks put in so that each line fits `max_width`,
// breaking only after a space or a path separator: a file path wraps between its folders, never
// inside a file name. A single part wider than the line is left whole for Tk to break. Each
// line break of `text` (text::splits_lines; a CR LF pair is one) ends a line, as a line feed.
std::string wrap_at_breaks(const std::string& text, int max_width,
                           const std::function<int(const std::string&)>& width_of);
std::string wrap_at_breaks(const std::string& text, const Obj& font, int max_width);

}  // namespace app::ui::tk
