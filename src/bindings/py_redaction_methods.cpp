#include "bindings/py_redaction_methods.h"

#include <cxxabi.h>

#include <array>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bindings/coordinate_checks.h"
#include "bindings/interpreter_lock.h"
#include "pdfium/pdfium_failures.h"
#include "pdfium/pdfium_memory.h"
#include "redact/check/page_list_check.h"
#include "redaction_audit/pdfium_redaction_check.h"

namespace py = pybind11;

namespace Zelvarn {

namespace {

// A NaN coordinate places the rectangle nowhere: refused (ValueError),
// naming the page and the rectangle. Infinite coordinates are taken as the
// largest floats by the engine.
void check_rects(int page_index, const RedactRects& rects) {
  for (const std::array<float, 4>& r : rects) {
    if (!has_nan(r)) continue;
    throw std::invalid_argument("page " + std::to_string(page_index) + ": redaction rectangle " + rect_text(r) +
                                " has a NaN coordinate");
  }
}

void check_rects(const PageRectsMap& page_rects_map) {
  for (const auto& [page_index, rects] : page_rects_map) check_rects(page_index, rects);
}

// Waits for the redaction's thread on a way out by an exception, so that no
// thread outlives what it refers to. It keeps the interpreter lock (the
// thread never asks for it): taking the lock back in a destructor would end
// the process when the interpreter ends this thread there
// (bindings/interpreter_lock.h). The ordinary way out joins before.
struct RedactionThreadJoin {
  std::thread& thread;
  ~RedactionThreadJoin() {
    if (thread.joinable()) thread.join();
  }
};

// Redacts and builds the image on a thread of its own, which never holds
// the interpreter lock, while this thread reads the input's side of the
// check through PDFium with the lock held (PDFium is called under it alone,
// one call at a time). The reading stops as soon as the image is built or
// the redaction fails, and the redaction's error is raised as it was raised
// before the check. Where no thread can be started, the redaction runs here.
// Why no image could be built goes to `refusal`.
std::vector<uint8_t> redacted_image_reading_input(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                                  const PageRectsMap& page_rects_map, unsigned workers,
                                                  bool keep_lock, std::string& refusal, RedactionCheckInput& input) {
  std::vector<uint8_t> image;
  std::exception_ptr error;
  std::atomic<bool> done{false};
  const auto redact = [&] {
    try {
      image = redacted_document_bytes(*doc, redact_pages_content(doc, page_rects_map, workers), &refusal);
      if (!image.empty()) {
        if (const std::optional<std::string> difference = redacted_page_list_difference(*doc, image)) {
          throw std::runtime_error(*difference);
        }
      }
    } catch (...) {
      error = std::current_exception();
    }
    done.store(true, std::memory_order_release);
  };
  std::thread thread;
  try {
    thread = std::thread(redact);
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // No memory or no thread to be had: the redaction runs here.
  }
  if (thread.joinable()) {
    const RedactionThreadJoin join_on_error{thread};
    // The workers may take the memory left meanwhile: the reading ahead
    // stops while PDFium's reserve cannot be had, and the check reads the
    // rest once they are done.
    const size_t reserve = pdfium_document_reserve(static_cast<size_t>(doc->size));
    read_redaction_check_input(*doc, page_rects_map, input, [&done, reserve] {
      return !done.load(std::memory_order_acquire) && pdfium_memory_available(reserve);
    });
    if (keep_lock) {
      thread.join();
    } else {
      without_interpreter_lock([&thread] { thread.join(); });
    }
  } else if (keep_lock) {
    redact();
  } else {
    without_interpreter_lock(redact);
  }
  if (error) std::rethrow_exception(error);
  return image;
}

// PDFium, started before any work for the check that follows it, when the
// request names a page of the document (one that names none fails with the
// writer's reason).
void start_check(const ZelExtract::ZelPdfDocument& doc, const PageRectsMap& page_rects_map) {
  const int page_count = doc.get_page_count();
  for (const auto& entry : page_rects_map) {
    if (entry.first >= 0 && entry.first < page_count) {
      run_pdfium_call([] { start_redaction_check(); });
      return;
    }
  }
}

// Refuses an image in which PDFium still reads text under a rectangle,
// misses text clear of them or reads text the input did not hold there; an
// empty image is left to the writer's error.
void check_as_pdfium_reads(ZelExtract::ZelPdfDocument& doc, const std::vector<uint8_t>& image,
                           const PageRectsMap& page_rects_map, RedactionCheckInput& input) {
  if (image.empty()) return;
  run_pdfium_call([&] { check_redaction_as_pdfium_reads(doc, image, page_rects_map, input); });
}

// The writer's error, with the reason: a refused output path, or why no
// update could be built.
[[noreturn]] void throw_write_failure(const std::string& refusal,
                                      const char* writer = "save_multiple_pages_content_incremental") {
  std::string message = std::string(writer) + " failed";
  if (!refusal.empty()) message += ": " + refusal;
  throw std::runtime_error(message);
}

}  // namespace

py::bytes document_redact_pages_bytes(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                      const PageRectsMap& page_rects_map) {
  check_rects(page_rects_map);
  start_check(*doc, page_rects_map);
  RedactionCheckInput input;
  std::string refusal;
  const std::vector<uint8_t> image = redacted_image_reading_input(doc, page_rects_map, 0, false, refusal, input);
  if (image.empty()) throw_write_failure(refusal, "save_multiple_pages_content_incremental_to_bytes");
  check_as_pdfium_reads(*doc, image, page_rects_map, input);
  return py::bytes(reinterpret_cast<const char*>(image.data()), image.size());
}

py::dict document_redact_pages(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                               const std::string& output_pdf, const PageRectsMap& page_rects_map) {
  check_rects(page_rects_map);
  start_check(*doc, page_rects_map);
  RedactionCheckInput input;
  bool written = false;
  std::string refusal;
  {
    const std::vector<uint8_t> image = redacted_image_reading_input(doc, page_rects_map, 0, false, refusal, input);
    check_as_pdfium_reads(*doc, image, page_rects_map, input);
    if (!image.empty()) {
      written = without_interpreter_lock(
          [&] { return ZelExtract::write_file_image(*doc, image, output_pdf, &refusal); });
    }
  }
  if (!written) throw_write_failure(refusal);
  return py::dict();
}

py::dict document_redact_rects(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                               const std::string& output_pdf, int page_index, const RedactRects& rects) {
  if (page_index < 0 || page_index >= doc->get_page_count()) throw std::runtime_error("page_index out of range");
  check_rects(page_index, rects);
  const PageRectsMap one_page{{page_index, rects}};
  start_check(*doc, one_page);
  RedactionCheckInput input;
  std::string refusal;
  const std::vector<uint8_t> image = redacted_image_reading_input(doc, one_page, 1, true, refusal, input);
  check_as_pdfium_reads(*doc, image, one_page, input);
  if (image.empty() || !ZelExtract::write_file_image(*doc, image, output_pdf, &refusal)) throw_write_failure(refusal);
  py::dict result;
  const py::int_ count(static_cast<Py_ssize_t>(rects.size()));
  result["scanned_objects"] = count;
  result["removed_text_objects"] = count;
  result["removed_annotations"] = py::int_(0);
  return result;
}

}  // namespace Zelvarn
