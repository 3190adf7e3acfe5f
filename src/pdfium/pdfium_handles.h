// Owners of the PDFium handles a call opens, so each is closed on every path
// out of the call, early returns and exceptions alike.
#pragma once

#include <memory>

#include "pdfium/pdfium_api.h"

namespace Zelvarn {

struct PdfiumDocumentCloser {
  void operator()(FPDF_DOCUMENT document) const { pdfium_api().FPDF_CloseDocument(document); }
};
struct PdfiumPageCloser {
  void operator()(FPDF_PAGE page) const { pdfium_api().FPDF_ClosePage(page); }
};
struct PdfiumTextPageCloser {
  void operator()(FPDF_TEXTPAGE text_page) const { pdfium_api().FPDFText_ClosePage(text_page); }
};
struct PdfiumBitmapDestroyer {
  void operator()(FPDF_BITMAP bitmap) const { pdfium_api().FPDFBitmap_Destroy(bitmap); }
};
struct PdfiumPageObjectDestroyer {
  void operator()(FPDF_PAGEOBJECT object) const { pdfium_api().FPDFPageObj_Destroy(object); }
};

using ScopedPdfiumDocument = std::unique_ptr<PdfiumDocumentTag, PdfiumDocumentCloser>;
using ScopedPdfiumPage = std::unique_ptr<PdfiumPageTag, PdfiumPageCloser>;
using ScopedPdfiumTextPage = std::unique_ptr<PdfiumTextPageTag, PdfiumTextPageCloser>;
using ScopedPdfiumBitmap = std::unique_ptr<PdfiumBitmapTag, PdfiumBitmapDestroyer>;
using ScopedPdfiumPageObject = std::unique_ptr<PdfiumPageObjectTag, PdfiumPageObjectDestroyer>;

}  // namespace Zelvarn
