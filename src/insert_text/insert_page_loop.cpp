/*
 * A worker loop that several threads can run on one InsertPageLoop. Each worker claims the next
 * index from a shared atomic counter, reads the page object and box under read_lock, builds the
 * new page object text and content stream, and stores both under output_lock. Because fetch_add
 * hands out each index once, no two workers edit the same page. A worker returns when the indices
 * run out or when failed is set.
 */
#include "insert_text/insert_page_loop.h"

#include "insert_text/dict_text_edit.h"
#include "insert_text/insertion_at_exit.h"
#include "insert_text/page_font_resources.h"

namespace Zelvarn {

void run_insert_page_loop(InsertPageLoop& loop, const std::atomic<bool>& failed) {
  const int count = static_cast<int>(loop.pages.size());
  // failed is checked only before a new page is claimed, so a page already in progress is
  // finished.
  while (!failed) {
    stop_if_exiting();
    const int k = loop.next_page.fetch_add(1);
    if (k >= count) return;
    const int page = loop.pages[static_cast<size_t>(k)];
    // An index without a page object is skipped and is not counted in pages_done.
    if (page < 0 || static_cast<size_t>(page) >= loop.doc.page_objects.size()) continue;
    const int page_number = loop.doc.page_objects[static_cast<size_t>(page)];

    ZelExtract::ZelIndirectObject page_object;
    ZelExtract::ZelPageBox box;
    {
      std::lock_guard<std::mutex> lock(loop.read_lock);
      page_object = loop.doc.get_object(page_number);
      box = loop.doc.get_page_box(page);
    }
    // Requests come in display space, so the inverse of the page's display matrix takes them to
    // user space.
    const InsertMatrix to_user = invert_matrix(page_insert_matrix(box));
    const std::string page_text = add_font_resources(page_object, loop.font_entries, loop.doc, loop.read_lock,
                                                     loop.output_lock, loop.replaced_objects);
    std::string page_object_text = whole_object_text(page_number, page_object.generation, page_text);
    DeflatedBytes content = loop.build_content(static_cast<size_t>(k), page, to_user);
    {
      std::lock_guard<std::mutex> lock(loop.output_lock);
      loop.replaced_objects[page_number] = std::move(page_object_text);
      loop.page_contents[page] = std::move(content);
    }
    // progress is called outside the lock, so calls from different workers may arrive out of
    // order. Skipped pages can leave the final done count below count.
    const int done = loop.pages_done.fetch_add(1) + 1;
    if (loop.progress) loop.progress(done, count);
  }
}

}  // namespace Zelvarn
