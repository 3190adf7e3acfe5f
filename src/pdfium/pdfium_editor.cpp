#include "pdfium/pdfium_editor.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>

#include "pdf/output_file.h"
#include "pdf/page_range.h"
#include "pdf/source_file.h"
#include "pdfium/pdfium_handles.h"
#include "pdfium/pdfium_start.h"

namespace Zelvarn {
namespace {

static_assert(std::is_standard_layout_v<PdfiumWriter>,
              "the callback finds the writer from its first member");

int ZEL_PDFIUM_CALL pdfium_write_block(FPDF_FILEWRITE* file_write, const void* data,
                                       unsigned long size) {
  auto* writer = reinterpret_cast<PdfiumWriter*>(file_write);
  // No exception may unwind through PDFium: a failed append fails the save.
  try {
    const auto* first = static_cast<const uint8_t*>(data);
    writer->bytes.insert(writer->bytes.end(), first, first + size);
  } catch (const std::bad_alloc&) {
    writer->out_of_memory = true;
    return 0;
  }
  return 1;
}

// Never destroyed: an editor may be freed late in the process's exit.
std::mutex& editors_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::set<PyPdfiumEditorDoc*>& living_editors() {
  static auto* editors = new std::set<PyPdfiumEditorDoc*>;
  return *editors;
}

void require_open(const PyPdfiumEditorDoc& editor) {
  if (editor.doc == nullptr) throw std::runtime_error("Invalid document");
}

void save_into(PyPdfiumEditorDoc& editor, PdfiumWriter& writer) {
  writer.file_write.version = 1;
  writer.file_write.WriteBlock = &pdfium_write_block;
  const bool saved = pdfium_api().FPDF_SaveAsCopy(editor.doc, &writer.file_write, 0) != 0;
  if (writer.out_of_memory) throw std::bad_alloc();
  if (!saved) throw std::runtime_error("FPDF_SaveAsCopy failed");
}

}  // namespace

PyPdfiumEditorDoc::PyPdfiumEditorDoc() {
  const std::lock_guard<std::mutex> lock(editors_mutex());
  living_editors().insert(this);
}

PyPdfiumEditorDoc::~PyPdfiumEditorDoc() {
  destroy_editor_doc(*this);
  const std::lock_guard<std::mutex> lock(editors_mutex());
  living_editors().erase(this);
}

void editor_create_empty(PyPdfiumEditorDoc& editor) {
  const PdfiumApi& api = start_pdfium_for_editor();
  editor.doc = api.FPDF_CreateNewDocument();
}

void editor_load_bytes(PyPdfiumEditorDoc& editor, std::string_view bytes) {
  const PdfiumApi& api = start_pdfium_for_editor();
  editor.buffer.assign(bytes.data(), bytes.size());
  editor.doc = api.FPDF_LoadMemDocument64(editor.buffer.data(), editor.buffer.size(), "");
  if (editor.doc == nullptr) {
    editor.buffer = std::string();
    throw std::runtime_error("FPDF_LoadMemDocument64 failed");
  }
}

void editor_load_path(PyPdfiumEditorDoc& editor, const std::string& utf8_path) {
  const PdfiumApi& api = start_pdfium_for_editor();
  // The file is read whole now, as a Document reads its file: PDFium reading
  // it lazily would later see whatever another program left there (a file
  // cut short meanwhile saves as an empty document), and opening a FIFO
  // would wait forever with the interpreter lock held. Only a regular file
  // is read; a path with a NUL inside names none.
  ZelExtract::ZelSourceFile file;
  if (ZelExtract::read_regular_file(utf8_path, UINT64_MAX, file, editor.buffer) ==
      ZelExtract::ZelFileReadStatus::ok) {
    editor.doc = api.FPDF_LoadMemDocument64(editor.buffer.data(), editor.buffer.size(), "");
  }
  if (editor.doc == nullptr) {
    editor.buffer = std::string();
    throw std::runtime_error("FPDF_LoadDocument failed");
  }
}

void destroy_editor_doc(PyPdfiumEditorDoc& editor) {
  if (editor.doc != nullptr) {
    if (!pdfium_use_ended()) pdfium_api().FPDF_CloseDocument(editor.doc);
    editor.doc = nullptr;
  }
  // Dropped only now that PDFium no longer reads from it.
  editor.buffer = std::string();
}

void close_open_editor_docs() {
  const std::lock_guard<std::mutex> lock(editors_mutex());
  for (PyPdfiumEditorDoc* editor : living_editors()) destroy_editor_doc(*editor);
}

void editor_import_pages(PyPdfiumEditorDoc& editor, const PyPdfiumEditorDoc& source,
                         const std::string& pages) {
  if (editor.doc == nullptr || source.doc == nullptr) throw std::runtime_error("Invalid document");
  const PdfiumApi& api = pdfium_api();
  // A document importing from itself sees its page list shift under the
  // import (wrong pages, or PDFium stops the process): refused.
  if (editor.doc == source.doc) throw std::runtime_error("FPDF_ImportPages failed");
  // PDFium reads page numbers into 32 bits unchecked: one past the int range
  // stopped the process, one past 2^32 named another page. The range is
  // checked against the source's pages here (a NUL byte, up to which PDFium
  // would read, included), and PDFium gets it written anew, so it reads
  // exactly the numbers checked. Empty: every page.
  std::optional<std::string> range;
  if (!pages.empty()) {
    range = ZelExtract::checked_page_range(pages, api.FPDF_GetPageCount(source.doc));
    if (!range) throw std::runtime_error("FPDF_ImportPages failed");
  }
  if (!api.FPDF_ImportPages(editor.doc, source.doc, range ? range->c_str() : nullptr, 0)) {
    throw std::runtime_error("FPDF_ImportPages failed");
  }
}

std::vector<uint8_t> editor_save(PyPdfiumEditorDoc& editor) {
  require_open(editor);
  PdfiumWriter writer{};
  save_into(editor, writer);
  return std::move(writer.bytes);
}

void editor_read_document_information(PyPdfiumEditorDoc& editor) {
  require_open(editor);
  // Any entry will do: asking for the length of one reads the dictionary.
  pdfium_api().FPDF_GetMetaText(editor.doc, "Producer", nullptr, 0);
}

void editor_save_to_file(PyPdfiumEditorDoc& editor, const std::string& utf8_path) {
  require_open(editor);
  PdfiumWriter writer{};
  save_into(editor, writer);  // the file is not touched when saving fails
  // Written beside the target and renamed over it: a failure part way (a
  // full disk, a file size limit) leaves the old file as it was. A FIFO,
  // device or folder there, or a link to one, is refused, not written to.
  std::string refusal;
  ZelExtract::OutputFileError error;
  if (ZelExtract::replace_output_file(utf8_path, writer.bytes.data(), writer.bytes.size(), nullptr, refusal,
                                      &error)) {
    return;
  }
  if (!refusal.empty()) throw std::runtime_error("Cannot open file for writing: " + refusal);
  throw std::runtime_error(std::string(error.while_writing ? "Cannot write file" : "Cannot open file for writing") +
                           ": " + ZelExtract::system_error_message(error.code));
}

void editor_clean_contents(PyPdfiumEditorDoc& editor, int page_index) {
  require_open(editor);
  const PdfiumApi& api = pdfium_api();
  ScopedPdfiumPage page(api.FPDF_LoadPage(editor.doc, page_index));
  if (!page) return;
  for (int index = api.FPDFPage_CountObjects(page.get()) - 1; index >= 0; --index) {
    FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page.get(), index);
    // An object the page still owns must not be destroyed.
    if (object != nullptr && api.FPDFPage_RemoveObject(page.get(), object)) {
      api.FPDFPageObj_Destroy(object);
    }
  }
  api.FPDFPage_GenerateContent(page.get());
}

void editor_insert_image_rgba(PyPdfiumEditorDoc& editor, int page_index, int width, int height,
                              std::string_view rgba, const std::array<float, 4>& rect) {
  require_open(editor);
  const PdfiumApi& api = pdfium_api();
  ScopedPdfiumPage page(api.FPDF_LoadPage(editor.doc, page_index));
  if (!page) throw std::runtime_error("Failed to load page");

  // Checked before anything is created, so a short buffer never costs a
  // huge bitmap; sizes that are not positive are refused by the bitmap.
  if (width > 0 && height > 0) {
    const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    if (static_cast<uint64_t>(rgba.size()) < needed) {
      throw std::runtime_error("RGBA buffer too small");
    }
  }

  ScopedPdfiumPageObject image(api.FPDFPageObj_NewImageObj(editor.doc));
  if (!image) throw std::runtime_error("Failed to create image object");
  ScopedPdfiumBitmap bitmap(api.FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, nullptr, 0));
  if (!bitmap) throw std::runtime_error("Failed to create bitmap");

  auto* pixels = static_cast<uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap.get()));
  const int stride = api.FPDFBitmap_GetStride(bitmap.get());
  const size_t row_bytes = static_cast<size_t>(width) * 4u;
  if (pixels == nullptr || stride <= 0 || static_cast<size_t>(stride) < row_bytes) {
    throw std::runtime_error("Failed to create bitmap");
  }
  const auto* source = reinterpret_cast<const uint8_t*>(rgba.data());
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const uint8_t* from = source + y * row_bytes;
    uint8_t* to = pixels + y * static_cast<size_t>(stride);
    for (size_t x = 0; x < row_bytes; x += 4) {
      to[x + 0] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x + 0];
      to[x + 3] = from[x + 3];
    }
  }

  FPDF_PAGE pages[1] = {page.get()};
  if (!api.FPDFImageObj_SetBitmap(pages, 1, image.get(), bitmap.get())) {
    throw std::runtime_error("Failed to set bitmap");
  }
  bitmap.reset();

  const auto [x0, y0, x1, y1] = rect;
  const float a = x1 - x0;
  const float d = y1 - y0;
  api.FPDFPageObj_Transform(image.get(), a, 0, 0, d, x0, y0);
  // From here the page owns the image.
  api.FPDFPage_InsertObject(page.get(), image.release());
  api.FPDFPage_GenerateContent(page.get());
}

}  // namespace Zelvarn
