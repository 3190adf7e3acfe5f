// One-page test documents for the font loaders: the catalog (1), the page tree
// node (2) and the page (3) come from here, the test gives the page's
// /Resources value and the objects from 4 on as readable text.
#pragma once

#include <memory>
#include <string>

#include "pdf/document.h"
#include "pdf_fixture.h"

namespace zeltest {

inline std::string one_page_pdf_text(const std::string& resources, const std::string& objects) {
  return build_pdf(
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /Resources " + resources + " >>\nendobj\n" +
      objects + "xref\n#\ntrailer\n<< /Root 1 0 R >>\nstartxref\n#\n%%EOF\n");
}

inline std::shared_ptr<ZelExtract::ZelPdfDocument> one_page_doc(const std::string& resources,
                                                                const std::string& objects) {
  return ZelExtract::open_document_bytes(to_bytes(one_page_pdf_text(resources, objects)));
}

// A stream object "N 0 obj << extra /Length # >> stream ... endstream".
inline std::string stream_object(int number, const std::string& extra, const std::string& data) {
  return std::to_string(number) + " 0 obj\n<< " + extra + " /Length # >>\nstream\n" + data +
         "\nendstream\nendobj\n";
}

inline std::string plain_object(int number, const std::string& body) {
  return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

// Replaces the document's record of font object `number` (every part filled
// first) by a copy that `change` edits, so a test can tell that a loader
// hands out the record as it stands rather than analysing again.
template <typename Change>
std::shared_ptr<const ZelExtract::ZelFontRecord> plant_font_record(ZelExtract::ZelPdfDocument& doc,
                                                                   int number, Change change) {
  auto record = std::make_shared<ZelExtract::ZelFontRecord>(*doc.font_record(number));
  change(*record);
  doc.font_records[number] = record;
  return record;
}

}  // namespace zeltest
