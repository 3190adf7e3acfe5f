// Owners of the PDFium handles a call opens, so each is closed on every path
// out of the call, early returns and exceptions alike.
//
// Once this module's use of PDFium has ended (pdfium_use_ended: the
// interpreter exits, and pypdfium2 may have ended the library) a handle is
// dropped with the process instead: a call on a daemon thread, ended by the
// interpreter as it asks for the interpreter lock back, unwinds past its
// handles then, and a handle closed after the library's end ends the
// process.
#pragma once

#include <memory>

#include "pdfium/pdfium_api.h"
#include "pdfium/pdfium_start.h"

namespace Zelvarn {

struct PdfiumDocumentCloser {
  void operator()(FPDF_DOCUMENT document) const {
    if (!pdfium_use_ended()) pdfium_api().FPDF_CloseDocument(document);
  }
};
struct PdfiumPageCloser {
  void operator()(FPDF_PAGE page) const {
    if (!pdfium_use_ended()) pdfium_api().FPDF_ClosePage(page);
  }
};
struct PdfiumTextPageCloser {
  void operator()(FPDF_TEXTPAGE text_page) const {
    if (!pdfium_use_ended()) pdfium_api().FPDFText_ClosePage(text_page);
  }
};
struct PdfiumBitmapDestroyer {
  void operator()(FPDF_BITMAP bitmap) const {
    if (!pdfium_use_ended()) pdfium_api().FPDFBitmap_Destroy(bitmap);
  }
};
struct PdfiumPageObjectDestroyer {
  void operator()(FPDF_PAGEOBJECT object) const {
    if (!pdfium_use_ended()) pdfium_api().FPDFPageObj_Destroy(object);
  }
};

using ScopedPdfiumDocument = std::unique_ptr<PdfiumDocumentTag, PdfiumDocumentCloser>;
using ScopedPdfiumPage = std::unique_ptr<PdfiumPageTag, PdfiumPageCloser>;
using ScopedPdfiumTextPage = std::unique_ptr<PdfiumTextPageTag, PdfiumTextPageCloser>;
using ScopedPdfiumBitmap = std::unique_ptr<PdfiumBitmapTag, PdfiumBitmapDestroyer>;
using ScopedPdfiumPageObject = std::unique_ptr<PdfiumPageObjectTag, PdfiumPageObjectDestroyer>;

}  // namespace Zelvarn
