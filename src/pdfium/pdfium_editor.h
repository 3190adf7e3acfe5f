// A whole PDF document held open by PDFium and edited in place: the record
// behind the Python class PdfiumEditorDoc, and its operations. Every
// operation runs with the interpreter lock held (which serialises PDFium) and
// reports its failures as std::runtime_error with a fixed message.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdfium/pdfium_api.h"

namespace Zelvarn {

struct PyPdfiumEditorDoc {
  // The open document; null before loading, after close, and when PDFium
  // could not create a new document.
  FPDF_DOCUMENT doc = nullptr;
  // The bytes a memory-loaded document is read from. PDFium reads them
  // lazily, so they stay alive and unchanged while `doc` is open.
  std::string buffer;

  // Every record is listed while it lives, so that the documents still open
  // at the interpreter's exit can be closed (close_open_editor_docs).
  PyPdfiumEditorDoc();
  ~PyPdfiumEditorDoc();
  // PDFium keeps pointers into `buffer`: the record never moves.
  PyPdfiumEditorDoc(const PyPdfiumEditorDoc&) = delete;
  PyPdfiumEditorDoc& operator=(const PyPdfiumEditorDoc&) = delete;
  PyPdfiumEditorDoc(PyPdfiumEditorDoc&&) = delete;
  PyPdfiumEditorDoc& operator=(PyPdfiumEditorDoc&&) = delete;
};

// FPDF_FILEWRITE whose block callback appends to `bytes`.
struct PdfiumWriter {
  FPDF_FILEWRITE file_write;
  std::vector<uint8_t> bytes;
  bool out_of_memory = false;
};

// Constructors' bodies. The record starts with a null doc and empty buffer.
void editor_create_empty(PyPdfiumEditorDoc& editor);
void editor_load_bytes(PyPdfiumEditorDoc& editor, std::string_view bytes);  // "FPDF_LoadMemDocument64 failed"
void editor_load_path(PyPdfiumEditorDoc& editor, const std::string& utf8_path);  // "FPDF_LoadDocument failed"

// Closes the document when open and drops the bytes; safe to repeat. Once
// this module's use of PDFium has ended (pdfium_start.h) the document is
// dropped unclosed.
void destroy_editor_doc(PyPdfiumEditorDoc& editor);

// Closes the document of every editor that still holds one, as `close`
// does; the editors report "Invalid document" from then on.
void close_open_editor_docs();

// Inserts the pages of `source` named by `pages` (PDFium's page range text,
// 1-based; empty = all) before the editor's first page.
void editor_import_pages(PyPdfiumEditorDoc& editor, const PyPdfiumEditorDoc& source,
                         const std::string& pages);

// The whole document as PDFium writes it (a complete file, not incremental).
std::vector<uint8_t> editor_save(PyPdfiumEditorDoc& editor);
// Has PDFium read the document information dictionary the trailer names.
// Of a file whose cross-reference it rebuilt, PDFium writes only the
// objects it has loaded, and nothing but a reading of the information
// loads it: read first, it is written with the rest.
void editor_read_document_information(PyPdfiumEditorDoc& editor);
// The same bytes as the regular file at `utf8_path`, replaced whole or not
// at all (a link's target replaced, an existing file's permission bits
// kept). "Cannot open file for writing: " and the reason when the path is
// refused (no regular file there, a broken link) or the file cannot be
// made; "Cannot write file: " and the system's message when writing fails.
void editor_save_to_file(PyPdfiumEditorDoc& editor, const std::string& utf8_path);

// Removes every page object of one page; an index outside the document does nothing.
void editor_clean_contents(PyPdfiumEditorDoc& editor, int page_index);

// Places width x height RGBA pixels (top row first) on a page, stretched
// over `rect` (x0, y0, x1, y1 in the page's user space), above its content.
void editor_insert_image_rgba(PyPdfiumEditorDoc& editor, int page_index, int width, int height,
                              std::string_view rgba, const std::array<float, 4>& rect);

}  // namespace Zelvarn
