#pragma once
// Cutting a document's rows into fixed-height pages. Rows stay whole, except that a top-level
// "box" that does not fit the room left on a page is cut between its inner rows into bordered
// fragments, one per page. Fragments are new "box" rows holding the very inner rows of the
// box they come from, so image rows in them still find their cached images.

#include <utility>
#include <vector>

#include "app/printing/images.h"
#include "app/printing/rows.h"

namespace app::printing {

// Splits a box's inner rows at a height limit: (rows that fit, remaining rows). With
// limit <= 0 nothing fits. Otherwise the first row is always taken, whatever its height, and
// each later row while the taken heights plus its own stay <= limit; the split stops at the
// first row that would pass the limit. Rows keep their order and identity.
std::pair<RowList, RowList> _split_box_rows(const RowList& inner_rows, int inner_width,
                                            const ImageCache& image_cache, int limit);

// The pages of `rows` (not changed), each a list of rows drawn from the top of the content
// area; never empty (no rows give one empty page). Rows are measured at `content_width`; a
// row that does not fit under the rows already on a page starts the next one; a row taller
// than a page stands alone. A box whose padding leaves no room even on an empty page is not
// left to loop: its first inner row is placed alone in a fragment, so every step progresses.
std::vector<RowList> _paginate_rows(const RowList& rows, int content_width,
                                    const ImageCache& image_cache, int max_content_height);

}  // namespace app::printing
