// The part of PDFium's public C interface this module calls, declared here
// so the extension needs no PDFium headers at build time and no PDFium at
// import: the shared library is opened on first use and every function is
// looked up by name (pdfium_api). The types and values follow PDFium's
// documented interface; the list of functions is the one place to extend.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelvarn {

#if defined(_WIN32) && !defined(_WIN64)
// The calling convention given to every function pointer in PdfiumApi and to WriteBlock. It is
// __stdcall only on 32-bit Windows, where that differs from the default; on 64-bit Windows and
// other platforms there is one convention, so the macro expands to nothing.
#define ZEL_PDFIUM_CALL __stdcall
#else
#define ZEL_PDFIUM_CALL
#endif

// Opaque handles.
struct PdfiumDocumentTag;
// Incomplete types: each handle kind gets its own pointer type, so passing a page where a document
// is expected fails to compile, and no code here can look inside a handle.
struct PdfiumPageTag;
// Bitmap handles come from FPDFBitmap_CreateEx and are released with FPDFBitmap_Destroy.
struct PdfiumBitmapTag;
// One handle type serves both the path objects read from a page and the image objects made by
// FPDFPageObj_NewImageObj.
struct PdfiumPageObjectTag;
// Segment handles are reached by index from a path object through FPDFPath_GetPathSegment.
struct PdfiumPathSegmentTag;
// Text page handles come from FPDFText_LoadPage on a loaded page and are closed with
// FPDFText_ClosePage.
struct PdfiumTextPageTag;
// A font is reached from a text object through FPDFTextObj_GetFont.
struct PdfiumFontTag;
using FPDF_DOCUMENT = PdfiumDocumentTag*;
using FPDF_PAGE = PdfiumPageTag*;
using FPDF_BITMAP = PdfiumBitmapTag*;
using FPDF_PAGEOBJECT = PdfiumPageObjectTag*;
using FPDF_PATHSEGMENT = PdfiumPathSegmentTag*;
using FPDF_TEXTPAGE = PdfiumTextPageTag*;
using FPDF_FONT = PdfiumFontTag*;

using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_BYTESTRING = const char*;

// Six matrix values a, b, c, d, e, f.
struct FS_MATRIX {
  // PDFium writes through a pointer to this struct, so the field order must match its layout. As
  // in PDF, a point maps to x' = a*x + c*y + e and y' = b*x + d*y + f, so e and f are the
  // translation.
  float a, b, c, d, e, f;
};

// A page's width and height in points.
struct FS_SIZEF {
  // Filled through a pointer by FPDF_GetPageSizeByIndexF, so the order is width, then height.
  float width, height;
};

// A rectangle in page space, y up: top is the larger y.
struct FS_RECTF {
  // The field order is left, top, right, bottom. This differs from the left, bottom, right, top
  // order of FPDFPageObj_GetBounds' parameters, so values must not be copied across by position.
  float left, top, right, bottom;
};

// The sink PDFium writes a saved document into, one block per call; the
// callback returns non-zero on success.
struct FPDF_FILEWRITE {
  // The layout must match PDFium's own struct: a version number followed by the callback pointer.
  int version;
  // self is the struct that was handed to FPDF_SaveAsCopy. A caller can place it first in a larger
  // struct and reach its own state from inside the callback. Returning zero reports a failed write
  // to PDFium.
  int(ZEL_PDFIUM_CALL* WriteBlock)(FPDF_FILEWRITE* self, const void* data, unsigned long size);
};

// Bitmap formats.
constexpr int FPDFBitmap_BGRA = 4;
// Format numbers as PDFium defines them: 4 is BGRA with straight alpha, and 5 is BGRA with color
// already multiplied by alpha.
constexpr int FPDFBitmap_BGRA_Premul = 5;

// Render flags.
constexpr int FPDF_ANNOT = 0x01;
// Bits ORed into FPDF_RenderPageBitmap's flags argument. For example, FPDF_ANNOT | FPDF_NO_CATCH
// gives 0x101; FPDF_ANNOT adds annotations to the drawing.
constexpr int FPDF_NO_CATCH = 0x100;

// Page object types.
constexpr int FPDF_PAGEOBJ_PATH = 2;

// Path segment types.
constexpr int FPDF_SEGMENT_LINETO = 0;
// The values FPDFPathSegment_GetType returns. read_path_segments collects three BEZIERTO segments,
// each with one point, into one curve item.
constexpr int FPDF_SEGMENT_BEZIERTO = 1;
// MOVETO is 2 and LINETO is 0, while PathItem uses kind 0 for a move and 1 for a line.
// read_path_segments therefore maps each type to a kind instead of copying the value, and drops
// any other value.
constexpr int FPDF_SEGMENT_MOVETO = 2;

// Every function used: X(result, name, parameter list).
#define ZEL_PDFIUM_FUNCTIONS(X)                                                              \
  X(void, FPDF_InitLibrary, ())                                                              \
  X(void, FPDF_DestroyLibrary, ())                                                           \
  X(unsigned long, FPDF_GetLastError, ())                                                    \
  X(FPDF_DOCUMENT, FPDF_LoadMemDocument64,                                                   \
    (const void* data_buf, size_t size, FPDF_BYTESTRING password))                           \
  X(FPDF_DOCUMENT, FPDF_CreateNewDocument, ())                                               \
  X(int, FPDF_GetPageCount, (FPDF_DOCUMENT document))                                        \
  X(unsigned long, FPDF_GetMetaText,                                                         \
    (FPDF_DOCUMENT document, FPDF_BYTESTRING tag, void* buffer, unsigned long buflen))       \
  X(FPDF_BOOL, FPDF_ImportPages,                                                             \
    (FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, FPDF_BYTESTRING pagerange, int index))   \
  X(FPDF_BOOL, FPDF_SaveAsCopy,                                                              \
    (FPDF_DOCUMENT document, FPDF_FILEWRITE * file_write, FPDF_DWORD flags))                 \
  X(void, FPDF_CloseDocument, (FPDF_DOCUMENT document))                                      \
  X(FPDF_PAGE, FPDF_LoadPage, (FPDF_DOCUMENT document, int page_index))                      \
  X(FPDF_BOOL, FPDF_GetPageSizeByIndexF, (FPDF_DOCUMENT document, int page_index, FS_SIZEF * size)) \
  X(float, FPDF_GetPageWidthF, (FPDF_PAGE page))                                             \
  X(float, FPDF_GetPageHeightF, (FPDF_PAGE page))                                            \
  X(int, FPDFPage_CountObjects, (FPDF_PAGE page))                                            \
  X(FPDF_PAGEOBJECT, FPDFPage_GetObject, (FPDF_PAGE page, int index))                        \
  X(FPDF_BOOL, FPDFPage_RemoveObject, (FPDF_PAGE page, FPDF_PAGEOBJECT page_object))         \
  X(void, FPDFPage_InsertObject, (FPDF_PAGE page, FPDF_PAGEOBJECT page_object))              \
  X(FPDF_BOOL, FPDFPage_GenerateContent, (FPDF_PAGE page))                                   \
  X(void, FPDF_ClosePage, (FPDF_PAGE page))                                                  \
  X(FPDF_BITMAP, FPDFBitmap_CreateEx,                                                        \
    (int width, int height, int format, void* first_scan, int stride))                       \
  X(FPDF_BOOL, FPDFBitmap_FillRect,                                                          \
    (FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color))        \
  X(void, FPDF_RenderPageBitmap,                                                             \
    (FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,   \
     int rotate, int flags))                                                                 \
  X(int, FPDFBitmap_GetFormat, (FPDF_BITMAP bitmap))                                         \
  X(int, FPDFBitmap_GetStride, (FPDF_BITMAP bitmap))                                         \
  X(void*, FPDFBitmap_GetBuffer, (FPDF_BITMAP bitmap))                                       \
  X(void, FPDFBitmap_Destroy, (FPDF_BITMAP bitmap))                                          \
  X(int, FPDFPageObj_GetType, (FPDF_PAGEOBJECT page_object))                                 \
  X(FPDF_BOOL, FPDFPageObj_GetBounds,                                                        \
    (FPDF_PAGEOBJECT page_object, float* left, float* bottom, float* right, float* top))     \
  X(FPDF_BOOL, FPDFPageObj_GetMatrix, (FPDF_PAGEOBJECT page_object, FS_MATRIX * matrix))     \
  X(void, FPDFPageObj_Transform,                                                             \
    (FPDF_PAGEOBJECT page_object, double a, double b, double c, double d, double e,          \
     double f))                                                                              \
  X(FPDF_BOOL, FPDFPageObj_GetFillColor,                                                     \
    (FPDF_PAGEOBJECT page_object, unsigned int* r, unsigned int* g, unsigned int* b,         \
     unsigned int* a))                                                                       \
  X(FPDF_BOOL, FPDFPageObj_GetStrokeColor,                                                   \
    (FPDF_PAGEOBJECT page_object, unsigned int* r, unsigned int* g, unsigned int* b,         \
     unsigned int* a))                                                                       \
  X(FPDF_BOOL, FPDFPageObj_GetStrokeWidth, (FPDF_PAGEOBJECT page_object, float* width))      \
  X(int, FPDFPageObj_GetLineCap, (FPDF_PAGEOBJECT page_object))                              \
  X(int, FPDFPageObj_GetLineJoin, (FPDF_PAGEOBJECT page_object))                             \
  X(FPDF_BOOL, FPDFPageObj_GetDashPhase, (FPDF_PAGEOBJECT page_object, float* phase))        \
  X(int, FPDFPageObj_GetDashCount, (FPDF_PAGEOBJECT page_object))                            \
  X(FPDF_BOOL, FPDFPageObj_GetDashArray,                                                     \
    (FPDF_PAGEOBJECT page_object, float* dash_array, size_t dash_count))                     \
  X(FPDF_PAGEOBJECT, FPDFPageObj_NewImageObj, (FPDF_DOCUMENT document))                      \
  X(FPDF_BOOL, FPDFImageObj_SetBitmap,                                                       \
    (FPDF_PAGE * pages, int count, FPDF_PAGEOBJECT image_object, FPDF_BITMAP bitmap))        \
  X(void, FPDFPageObj_Destroy, (FPDF_PAGEOBJECT page_object))                                \
  X(FPDF_BOOL, FPDFPath_GetDrawMode,                                                         \
    (FPDF_PAGEOBJECT path, int* fill_mode, FPDF_BOOL* stroke))                               \
  X(int, FPDFPath_CountSegments, (FPDF_PAGEOBJECT path))                                     \
  X(FPDF_PATHSEGMENT, FPDFPath_GetPathSegment, (FPDF_PAGEOBJECT path, int index))            \
  X(FPDF_BOOL, FPDFPathSegment_GetPoint, (FPDF_PATHSEGMENT segment, float* x, float* y))     \
  X(int, FPDFPathSegment_GetType, (FPDF_PATHSEGMENT segment))                                \
  X(FPDF_BOOL, FPDFPathSegment_GetClose, (FPDF_PATHSEGMENT segment))                         \
  X(int, FPDFPage_GetRotation, (FPDF_PAGE page))                                             \
  X(FPDF_BOOL, FPDF_GetPageBoundingBox, (FPDF_PAGE page, FS_RECTF * rect))                   \
  X(FPDF_TEXTPAGE, FPDFText_LoadPage, (FPDF_PAGE page))                                      \
  X(void, FPDFText_ClosePage, (FPDF_TEXTPAGE text_page))                                     \
  X(int, FPDFText_CountChars, (FPDF_TEXTPAGE text_page))                                     \
  X(unsigned int, FPDFText_GetUnicode, (FPDF_TEXTPAGE text_page, int index))                 \
  X(int, FPDFText_IsGenerated, (FPDF_TEXTPAGE text_page, int index))                         \
  X(double, FPDFText_GetFontSize, (FPDF_TEXTPAGE text_page, int index))                      \
  X(FPDF_BOOL, FPDFText_GetCharBox,                                                          \
    (FPDF_TEXTPAGE text_page, int index, double* left, double* right, double* bottom,        \
     double* top))                                                                           \
  X(FPDF_BOOL, FPDFText_GetLooseCharBox,                                                     \
    (FPDF_TEXTPAGE text_page, int index, FS_RECTF * rect))                                   \
  X(FPDF_BOOL, FPDFText_GetCharOrigin,                                                       \
    (FPDF_TEXTPAGE text_page, int index, double* x, double* y))                              \
  X(FPDF_BOOL, FPDFText_GetMatrix, (FPDF_TEXTPAGE text_page, int index, FS_MATRIX * matrix))  \
  X(FPDF_PAGEOBJECT, FPDFText_GetTextObject, (FPDF_TEXTPAGE text_page, int index))           \
  X(int, FPDFTextObj_GetTextRenderMode, (FPDF_PAGEOBJECT text))                              \
  X(FPDF_FONT, FPDFTextObj_GetFont, (FPDF_PAGEOBJECT text))                                  \
  X(int, FPDFFont_GetIsEmbedded, (FPDF_FONT font))                                           \
  X(FPDF_BOOL, FPDFFont_GetFontData,                                                         \
    (FPDF_FONT font, uint8_t * buffer, size_t buflen, size_t * out_buflen))

// The loaded library: one pointer per function, named as in PDFium.
struct PdfiumApi {
// Applied to each entry of ZEL_PDFIUM_FUNCTIONS, this declares one pointer member with the
// function's own name, result and parameters, starting as null. For example, X(int,
// FPDF_GetPageCount, (FPDF_DOCUMENT document)) becomes int(ZEL_PDFIUM_CALL*
// FPDF_GetPageCount)(FPDF_DOCUMENT document) = nullptr.
#define ZEL_PDFIUM_POINTER(result, name, params) result(ZEL_PDFIUM_CALL* name) params = nullptr;
  // The member list is expanded from the same macro, so a function added to ZEL_PDFIUM_FUNCTIONS
  // gets its member here. Because members carry PDFium's names, call sites read
  // api.FPDF_GetPageCount(document), like the C interface itself.
  ZEL_PDFIUM_FUNCTIONS(ZEL_PDFIUM_POINTER)
#undef ZEL_PDFIUM_POINTER
};

// The library, opened and resolved on the first call; later calls return
// the same table. Call with the interpreter lock held (the first call asks
// Python where the pypdfium2_raw package lives). Throws std::runtime_error
// naming what is missing when the library or one of its functions cannot be
// found; a later call tries again.
const PdfiumApi& pdfium_api();

}  // namespace Zelvarn
