// Whether objects of a document and of a file written from it stand for the
// same thing, without reading any page's text. PDFium's re-save writes every
// object again in its own syntax (keys sorted, numbers and strings in its
// own notation, streams that had no filter compressed) under the same object
// numbers: values are compared by what they mean, names as written (pages
// look fonts and forms up by the name as written), references by object
// number and followed, stream data as stored when stored alike, else
// decoded. Whatever cannot be told (a value that does not parse, a key given
// twice, nesting past a limit, data that does not decode) counts as
// different, and the caller reads the text instead.
//
// Entry points:
//   same_values(equivalence, before value text, after value text)
//   same_object(equivalence, object number), same_fetched_object
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/document.h"

namespace Zelvarn {

// Objects whose comparison has ended, for the threads comparing the same
// two documents to share: an object reached from the pages of every thread
// (a font, its encoding) is compared once.
struct SettledObjects {
  std::mutex mutex;
  std::unordered_map<int, bool> same;  // object number -> the same or not
};

// One comparison of two documents, for one thread: what has been proven is
// remembered (an object reached from many pages is compared once).
struct ObjectEquivalence {
  ZelExtract::ZelPdfDocument& before;
  ZelExtract::ZelPdfDocument& after;
  // Dictionary keys (names without the slash) that `after` may hold where
  // `before` has none: the fonts an insertion added to /Font dictionaries. A
  // key "Font" whose value holds only such keys may be added too.
  const std::unordered_set<std::string>& added_keys;
  SettledObjects* settled = nullptr;  // shared with other threads, when given
  // Object number -> the same or not; while a walk is under way, also what
  // it takes for the same.
  std::unordered_map<int, bool> known = {};
  // Value texts compared by same_values (both, length first) -> the same or
  // not: pages that share their resources' text compare it once.
  std::unordered_map<std::string, bool> known_values = {};
};

// True when the two value texts (each one value, white space around it
// allowed) stand for the same, every object they reach included.
bool same_values(ObjectEquivalence& equivalence, std::string_view before, std::string_view after);

// True when object `number` stands for the same in both documents (both
// missing counts as the same), every object it reaches included.
bool same_object(ObjectEquivalence& equivalence, int number);

// same_object for an object the caller fetched from each document already.
bool same_fetched_object(ObjectEquivalence& equivalence, int number, const ZelExtract::ZelIndirectObject& before,
                         const ZelExtract::ZelIndirectObject& after);

}  // namespace Zelvarn
