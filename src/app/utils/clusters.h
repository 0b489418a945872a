#pragma once
// Where a text may be cut without breaking a shaped cluster.
//
// A cluster here is what our Tk shapes as one and moves its insertion cursor over: a letter of
// U+0900..U+0DFF with its marks, ZWJ/ZWNJ and the consonants a virama joins to it; a combining
// mark with the character before it. Cutting anywhere else leaves a lone vowel sign or a
// hasanta at the edge ("কাস্…"). The screen's fitting and the printed bounds share this rule,
// and our Tk's script library (::tk::ClusterBoundary in tk.tcl) carries the same one.

#include <cstddef>
#include <string>

namespace app::clusters {

// Whether `cp` never starts a cluster: the marks of U+0900..U+0DFF, the combining blocks,
// variation selectors, ZWNJ and ZWJ.
bool joins_previous(char32_t cp);

// Whether a cut after the first `n` code points of `chars` keeps every cluster whole. The
// ends (0 and chars.size() or more) always do.
bool is_boundary(const std::u32string& chars, std::size_t n);

// The largest boundary at or below `n`, and the smallest at or above it (at most chars.size()).
std::size_t boundary_at_or_below(const std::u32string& chars, std::size_t n);
std::size_t boundary_at_or_above(const std::u32string& chars, std::size_t n);

}  // namespace app::clusters
