// The page loop of text insertion's page phase: each worker takes the next
// page entry from a shared counter, reads the page and its box, names the
// call's fonts in the page's resources, has the page's content built and
// stores the page object and the content for the /Contents phase.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "insert_text/insert_matrix.h"
#include "insert_text/page_contents_update.h"
#include "insert_text/insert_progress.h"
#include "insert_text/stream_compression.h"
#include "pdf/document.h"

namespace Zelvarn {

// Builds the finished content of page entry `entry`, whose page is `page`,
// as deflate_bytes gave it; `to_user` maps insertion display space to the
// page's user space. Runs on the worker threads, with no lock of the loop
// held.
using PageContentBuilder = std::function<DeflatedBytes(size_t entry, int page, const InsertMatrix& to_user)>;

// What every worker of one call shares; the driver owns all of it and keeps
// it alive until every worker has ended.
struct InsertPageLoop {
  std::atomic<int>& next_page;           // starts at 0
  const std::vector<int>& pages;         // page index of each entry, ascending
  std::mutex& read_lock;                 // around object and page box reads
  ZelExtract::ZelPdfDocument& doc;
  const std::string& font_entries;       // "/Name N 0 R " per embedded font
  std::mutex& output_lock;               // around the stores below
  ObjectTextMap& replaced_objects;       // page objects and resource objects
  TextPageContents& page_contents;       // page index -> content body
  std::atomic<int>& pages_done;          // starts at 0
  const InsertProgress& progress;        // (pages done, page count); may be empty
  PageContentBuilder build_content;
};

// Runs until the counter passes the entries, or until `failed` is set by a
// worker that ended with an error (see run_page_workers). Entries whose
// page index lies outside the page list are passed over without being
// counted as done.
void run_insert_page_loop(InsertPageLoop& loop, const std::atomic<bool>& failed);

}  // namespace Zelvarn
