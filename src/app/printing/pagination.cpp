/*
 * Cuts rows into pages by walking a private queue and adding up measured heights. An ordinary row
 * that does not fit closes the page and moves on whole, while a box is divided by the split
 * helper: the taken rows finish the current page and the remainder goes back into the queue as a
 * smaller box, to be measured again on the next page.
 */
#include "app/printing/pagination.h"

#include "app/printing/layout.h"

namespace app::printing {

std::pair<RowList, RowList> _split_box_rows(const RowList& inner_rows, int inner_width,
                                            const ImageCache& image_cache, int limit) {
  if (limit <= 0) return {RowList{}, inner_rows};
  RowList taken;
  int running = 0;
  for (std::size_t i = 0; i < inner_rows.size(); ++i) {
    const int h = _block_height(inner_rows[i], inner_width, image_cache);
    // With limit 100 and heights 40, 50 and 30, the first two are taken (90) and the third starts
    // the remainder, as 120 would pass the limit.
    if (!taken.empty() && running + h > limit) {
      return {std::move(taken), RowList(inner_rows.begin() + static_cast<std::ptrdiff_t>(i),
                                        inner_rows.end())};
    }
    taken.push_back(inner_rows[i]);
    running += h;
  }
  return {std::move(taken), RowList{}};
}

std::vector<RowList> _paginate_rows(const RowList& rows, int content_width,
                                    const ImageCache& image_cache, int max_content_height) {
  std::vector<RowList> pages;
  RowList page;
  int page_height = 0;
  // A copy, because the remainder of a cut box overwrites its slot below and the caller's rows
  // must stay as they are.
  RowList queue = rows;
  std::size_t index = 0;

  const auto close_page = [&] {
    if (!page.empty()) pages.push_back(std::move(page));
    page = RowList{};
    page_height = 0;
  };

  while (index < queue.size()) {
    const RowPtr row = queue[index];
    const int h = _block_height(row, content_width, image_cache);
    const BoxRow* box = row->as<BoxRow>();
    if (box != nullptr && page_height + h > max_content_height) {
      const int inner_width = content_width - 2 * box->padding;
      const int room = max_content_height - page_height;
      // Both paddings come off the room first: 300 px left with padding 10 gives the inner rows
      // 280.
      auto [taken, rest] =
          _split_box_rows(box->inner_rows, inner_width, image_cache, room - 2 * box->padding);
      if (taken.empty() && page.empty() && !rest.empty()) {
        // Not even the first row fits on an empty page: place it alone so the loop ends.
        taken.push_back(rest.front());
        rest.erase(rest.begin());
      }
      if (!taken.empty()) page.push_back(make_row(BoxRow{std::move(taken), box->padding}));
      close_page();
      if (!rest.empty()) {
        queue[index] = make_row(BoxRow{std::move(rest), box->padding});
      } else {
        ++index;
      }
      continue;
    }
    if (!page.empty() && page_height + h > max_content_height) close_page();
    page.push_back(row);
    page_height += h;
    ++index;
  }
  close_page();
  // Callers can rely on at least one page, even for an empty document.
  if (pages.empty()) pages.emplace_back();
  return pages;
}

}  // namespace app::printing
