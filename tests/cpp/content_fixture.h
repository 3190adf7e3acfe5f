// Test help for the content interpreter: documents of a few pages written as
// readable text, font tables made by hand, and the characters a run leaves
// on a finished text page.
#pragma once

#include <memory>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "content/content_interpreter.h"
#include "content/page_text.h"
#include "content/text_page.h"
#include "pdf/document.h"
#include "pdf_fixture.h"
#include "unicode/utf8.h"

namespace zeltest {

// One page of a test document. Objects: catalog 1, page tree 2, page i is
// 10 + 2i and its content stream 11 + 2i; the test's own objects start at 100.
struct TestPage {
  std::string resources = "<< >>";
  std::string content;
  std::string media_box = "[0 0 612 792]";
};

inline std::string pages_pdf_text(const std::vector<TestPage>& pages, const std::string& objects) {
  std::string kids;
  std::string body;
  for (size_t i = 0; i < pages.size(); ++i) {
    const int page = 10 + 2 * static_cast<int>(i);
    kids += std::to_string(page) + " 0 R ";
    body += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox " +
            pages[i].media_box + " /Resources " + pages[i].resources + " /Contents " +
            std::to_string(page + 1) + " 0 R >>\nendobj\n";
    body += std::to_string(page + 1) + " 0 obj\n<< /Length # >>\nstream\n" + pages[i].content +
            "\nendstream\nendobj\n";
  }
  return build_pdf("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                   "2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " +
                   std::to_string(pages.size()) + " >>\nendobj\n" + body + objects +
                   "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
}

inline std::shared_ptr<ZelExtract::ZelPdfDocument> pages_doc(const std::vector<TestPage>& pages,
                                                             const std::string& objects = "") {
  return ZelExtract::open_document_bytes(to_bytes(pages_pdf_text(pages, objects)));
}

// A form XObject stream object.
inline std::string form_object(int number, const std::string& extra, const std::string& content) {
  return std::to_string(number) + " 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] " +
         extra + " /Length # >>\nstream\n" + content + "\nendstream\nendobj\n";
}

// Every character of a finished page in page order (blocks, lines, characters).
// The characters of a page in page order. Their font names stay valid: the
// page's names are kept for the whole test program.
inline std::vector<ZelExtract::ZelTextChar> page_chars(const ZelExtract::PageText& page) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<const ZelExtract::ZelFontNames>> kept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    kept.push_back(page.font_names);
  }
  std::vector<ZelExtract::ZelTextChar> chars;
  for (const auto& block : page.blocks)
    for (const auto& line : block.lines)
      for (const auto& ch : line.chars) chars.push_back(ch);
  return chars;
}

// The code points of the characters as UTF-8, synthetic spaces included.
inline std::string chars_text(const std::vector<ZelExtract::ZelTextChar>& chars) {
  std::string out;
  for (const auto& ch : chars) ZelExtract::encode_utf8(out, static_cast<uint32_t>(ch.cp));
  return out;
}

inline std::vector<ZelExtract::ZelTextChar> page_chars(ZelExtract::ZelPdfDocument& doc, int page) {
  return page_chars(ZelExtract::build_page_text(doc, page));
}

// Per-font tables made by hand for runs of the interpreter without a document.
struct TestFonts {
  ZelExtract::FontToUnicodeTable tounicode;
  ZelExtract::FontWidthTable widths;
  ZelExtract::FontCodeBytesTable code_bytes;
  ZelExtract::FontCodeSpaceTable codespaces;
  ZelExtract::FontMatrixTable font_matrices;
  ZelExtract::FontVerticalMetricsTable vertical_metrics;
  ZelExtract::FontW2Table w2;

  ZelExtract::ZelFontTables tables() const {
    ZelExtract::ZelFontTables t;
    t.tounicode = &tounicode;
    t.widths = &widths;
    t.code_bytes = &code_bytes;
    t.codespaces = &codespaces;
    t.font_matrices = &font_matrices;
    t.vertical_metrics = &vertical_metrics;
    t.w2 = &w2;
    return t;
  }
};

// Interprets `content` on a 1000 by 1000 page with no clip (unless given)
// and returns the characters of the finished page. Duplicate detection is
// off so that every emitted character can be seen.
inline std::vector<ZelExtract::ZelTextChar> run_content(
    const std::string& content, const TestFonts& fonts = TestFonts{},
    const ZelExtract::ZelInterpretOptions& options = ZelExtract::ZelInterpretOptions{},
    const ZelExtract::ZelColorSpaceMap& spaces = ZelExtract::ZelColorSpaceMap{}) {
  ZelExtract::ZelTextPage page = ZelExtract::init_text_page();
  page.detect_duplicates = false;
  page.no_space_insertion = true;
  ZelExtract::begin_text_page(page, 1000.f, 1000.f);
  ZelExtract::interpret_page_text(reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                                  page, fonts.tables(), spaces, nullptr, options);
  return page_chars(ZelExtract::finish_text_page(page));
}

}  // namespace zeltest
