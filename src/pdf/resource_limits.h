// The engine's resource limits in one place: the bounds on nesting, counts
// and bytes that keep a malformed or hostile file from recursing, looping or
// allocating without end. Each says what reaching it does and why it is
// there; the code that applies it names the constant. Every layer of the
// engine includes this header, so it includes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZelExtract {

// ---- Files and objects (pdf/) ----

// Every offset the parsers keep is an int, so no document may be larger.
inline constexpr uint64_t kMaxDocumentBytes = 2147483647;
// Object fetches in progress on one thread (an indirect /Length inside an
// object stream inside ...): a deeper or repeated fetch gives the absent
// object instead of recursing.
inline constexpr size_t kMaxFetchDepth = 32;
// Arrays and dictionaries nested deeper than this end the value readers of
// dictionary text with a failure, so a flood of "[" or "<<" cannot recurse
// without bound.
inline constexpr int kMaxValueDepth = 256;
// Decoded page content a document keeps when nobody uses it (content larger
// than this is shared only while in use): repeated pages need not inflate
// again, and a large document's memory stays bounded.
inline constexpr size_t kDecodedContentBudget = size_t{64} << 20;
// Inflating: the first output buffer is this many times the input (at least
// kInflateFirstCapacityMinimum); on "buffer full" it doubles, at most
// kInflateMaxAttempts - 1 times and only while it is at most
// kInflateDoublingLimit. Data that inflates to more fails, so a stream of a
// few kilobytes cannot ask for gigabytes.
inline constexpr uint64_t kInflateFirstCapacityPerInputByte = 4;
inline constexpr uint64_t kInflateFirstCapacityMinimum = 1024;
inline constexpr int kInflateMaxAttempts = 9;
inline constexpr uint64_t kInflateDoublingLimit = 134217728;  // 128 MiB
inline constexpr uint64_t kInflateLargestCapacity = 2 * kInflateDoublingLimit;

// ---- Fonts and CMaps (fonts/) ----

// Decoded font programs and CMaps a document keeps for its font loaders
// (oldest dropped first; a larger stream is not kept): the width and
// vertical-metrics loaders read the same program, yet memory stays bounded.
inline constexpr size_t kFontStreamCacheBytes = size_t{64} << 20;
// A CMap literal string token ends after this many bytes even inside the
// string, so an unterminated "(" does not copy the rest of the CMap.
inline constexpr size_t kMaxCMapLiteralTokenBytes = 4097;
// CMap string tokens longer than this decode to nothing (no code or text is
// that long).
inline constexpr size_t kMaxCMapStringTokenBytes = 4096;
// Entries one CMap section reads when no usable count precedes it (with a
// count n, 4 x n): a section without its end keyword stops here.
inline constexpr size_t kCMapSectionEntryLimit = 65536;

// ---- Content interpretation (content/) ----

// Forms nested deeper than this below the page are neither loaded nor
// interpreted: a form that draws itself would otherwise recurse without end.
inline constexpr int kMaxInterpreterDepth = 32;
inline constexpr int kMaxFormDepth = kMaxInterpreterDepth;
// Form invocations ("Do" of a form) one page may make, its forms' own
// included. A form that draws a child many times at every level would
// otherwise make interpretation exponential; further "Do" are skipped.
inline constexpr int kMaxFormInvocationsPerPage = 20000;
// Bytes of form content one page may interpret, summed over its form
// invocations. A few kilobytes of file can hold a form whose content
// inflates to megabytes and draw it thousands of times through a parent
// form; each invocation is charged its content's size, and a form whose
// content exceeds what is left is skipped like a form past the count above.
inline constexpr size_t kMaxFormContentBytesPerPage = size_t{64} << 20;
// Saved graphics states kept by "q"; deeper "q" are counted, and the "Q"
// that match them restore nothing, so a flood of "q" holds no memory.
inline constexpr size_t kMaxSavedGraphicsStates = 4096;
// Operands kept before an operator; beyond it the older half is dropped, so
// a stream of numbers without an operator holds no memory.
inline constexpr size_t kMaxPendingOperands = 1024;
// Operand arrays nested deeper than this are not read as arrays: their "["
// is left to the caller like any byte that begins no operand, so a flood of
// "[" cannot recurse without bound.
inline constexpr int kMaxOperandArrayDepth = 64;
// Array elements one operand keeps, nested arrays included (a TJ array of a
// real file holds a few thousand); later elements are read and dropped.
inline constexpr size_t kMaxOperandArrayElements = size_t{1} << 18;
// A tint function met deeper than this in nested colour spaces is not
// loaded (the colour-space bound below ends the nesting first).
inline constexpr int kMaxFunctionDepth = 10;
// A type 2 function asked for more outputs than any colour space can use
// does not load (a hostile component count would otherwise size its arrays).
inline constexpr int kMaxFunctionOutputs = 1024;
// Colour-space values nested deeper than this (names naming names, objects
// naming objects, bases of bases) give the unknown space, so a cycle ends.
inline constexpr int kMaxColorSpaceDepth = 10;

// The procedures of one Type 3 font, measured for where they paint
// (content/glyph_procedure_bounds.h), read at most this many bytes of
// content together, the forms they draw each time included; past it a
// glyph's ink is the box its font states. Forms inside a glyph are followed
// this many levels deep.
inline constexpr size_t kGlyphProcedureBytesPerFont = size_t{16} << 20;
inline constexpr int kMaxGlyphProcedureFormDepth = 8;
// Each form drawn costs at least this many of those bytes, so that forms of
// a few bytes drawn over and over (ten times, eight levels deep) are bounded
// by their number as well: at most 16,384 form draws per font.
inline constexpr size_t kGlyphProcedureFormDrawBytes = 1024;

// ---- Redaction (redact/) ----

// Forms are followed this many levels below the page, a form that draws
// itself included (each level of such a form is drawn at its own place, and
// renderers follow it several dozen levels deep).
inline constexpr int kMaxRedactFormDepth = 64;
// Form content bytes one page's redaction may rewrite, summed over its form
// draws, and the number of form draws: the same bounds as text extraction's,
// so every page whose text extraction reads whole can be redacted, and a
// page past them (forms that fan out or draw themselves) fails the
// redaction rather than leaving text in place or running without end.
inline constexpr size_t kRedactFormBytesPerPage = kMaxFormContentBytesPerPage;
inline constexpr int kRedactFormDrawsPerPage = kMaxFormInvocationsPerPage;
// Saved states kept by "q" (deeper ones are counted and restore nothing).
inline constexpr size_t kMaxRedactSavedStates = kMaxSavedGraphicsStates;
// Operands the rewriter holds before an operator; past this the older half
// is written out at once (every operand is written back in order anyway),
// so memory stays bounded and nothing is lost.
inline constexpr size_t kMaxRedactPendingOperands = 2048;
// Arrays nested deeper than this open no array: their "[" is dropped like
// any byte that starts no operand, so a flood of "[" cannot recurse without
// bound.
inline constexpr int kMaxRedactArrayDepth = kMaxOperandArrayDepth;
// Array elements one operand keeps, nested arrays included. An element is a
// record a hundred times the size of its text, so one array of an inflated
// stream could ask for gigabytes; past this the operand is marked and the
// rest of the array is read without being kept (the page's redaction fails).
inline constexpr size_t kMaxRedactArrayElements = kMaxOperandArrayElements;
// A text object that loses a glyph shown in a clipping render mode gets its
// clip written as a path of its clipping glyphs' outlines: past this many
// clipping glyphs in one text object, or this many outline points in the
// path, the page's redaction fails rather than writing a path of that size.
inline constexpr size_t kMaxRedactClipGlyphs = 100000;
inline constexpr size_t kMaxRedactClipPathPoints = 2000000;
// A removed clipping glyph that no one rectangle holds whole is weighed
// against the union of the rectangles that meet it, on a grid of their
// edges (its cells grow as the square of their number): past this many
// such rectangles for one glyph the page's redaction fails rather than
// leave the glyph's outline in the path.
inline constexpr size_t kMaxRedactClipCoverRects = 32;
// Streams (forms, tiling patterns' cells, soft masks' groups) one page's
// redaction reads to tell whether they can show text; past this a stream is
// taken to show text and is rewritten like any other.
inline constexpr size_t kRedactTextReachStreams = 4096;
// Copies of tiling patterns' glyphs one page's redaction weighs (one glyph
// of a cell, one tile, one painted area), and places where patterns painted
// inside other patterns' cells are drawn: past either, the page fails
// rather than leaving text in place or running without end.
inline constexpr size_t kRedactPatternCopiesPerPage = size_t{1} << 23;
inline constexpr size_t kRedactNestedPatternPaintsPerPage = size_t{1} << 16;
// Bytes a page's content may gain by listing a content stream again in its
// /Contents (renderers draw each listing; the redacted page's one new
// stream holds them all): past this the page's redaction fails, so a short
// array naming one large stream thousands of times asks for no gigabytes.
inline constexpr size_t kRedactRepeatedContentBytes = size_t{256} << 20;
// Redaction's last check has a renderer (PDFium) read each redacted page.
// PDFium follows every "Do" of a form, a form inside itself included,
// kRendererFormDepth levels deep, and holds every form it draws (about
// 1.6 KB for the smallest form, some 20 bytes per byte of form content). The
// page is read only when those draws stay within kRendererFormDrawsPerPage
// draws and kMaxFormContentBytesPerPage bytes of form content; a form that
// draws itself twice at every level would otherwise ask PDFium for more
// memory than any machine has, and the call fails instead.
inline constexpr int kRendererFormDepth = 40;
inline constexpr int kRendererFormDrawsPerPage = 100000;
// Copies of one form object those draws weigh in a file whose
// cross-reference does not settle which copy a reader takes (each may be
// drawn): a file with more headers of one form than this is damaged past
// reading alike, and its page is refused rather than weighed copy by copy.
inline constexpr size_t kRendererFormCopies = 64;

// ---- Text insertion (insert_text/) ----

// A file of a font folder larger than this is left out before it is read:
// the largest fonts in use (CJK collections) are a few tens of megabytes,
// and each file of a folder is held whole in memory.
inline constexpr uint64_t kMaxFontFileBytes = uint64_t{256} << 20;

}  // namespace ZelExtract
