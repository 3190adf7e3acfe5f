// How the text of inserted glyphs is read back. The ToUnicode map gives each
// glyph id one text; where a cluster's glyphs and characters do not map one
// to one (a ligature, a vowel sign drawn before its consonant, a mark split
// in two, one glyph standing for different texts in different places) the
// map cannot give the cluster back, and the content wraps those glyphs in
// marked content whose /ActualText holds their text.
//
// Entry points for the content writer:
//   reads_back_through_map(glyphs, count, code points, right to left)
//   actual_text_string(code points, clusters)   the /ActualText value
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "insert_text/text_layout.h"

namespace Zelvarn {

// True when the glyphs of one cluster (in visual order, as a line holds
// them) read back as the cluster's text through their slots' glyph_text
// maps. `code_points` is the text the line was laid out from.
// Left to right: each glyph stands for exactly one code point, the map gives
// it that code point, every code point of the cluster is covered, and the
// glyphs give them in text order read left to right.
// Right to left, where readers reverse what is drawn: each glyph's map text
// is exactly the code points it stands for (a letter with a mark drawn as
// one glyph included), together they cover the cluster, no glyph stands for
// two letters (a ligature such as lam-alef, which readers turn around), and
// read right to left the letters come in text order. Marks may come in
// another order among themselves: marks of different classes on one letter
// are the same text in any order (canonical equivalence).
bool reads_back_through_map(const PositionedGlyph* glyphs, size_t count, const std::vector<uint32_t>& code_points,
                            bool right_to_left);

// A cluster as the code point range [first, second) of the laid out text.
using ClusterRange = std::pair<uint32_t, uint32_t>;

// The /ActualText value of some clusters: their code points in text order,
// each cluster once, as a PDF text string in UTF-16BE with its byte order
// mark, written in hexadecimal ("<FEFF...>"), so request text never meets
// PDF string syntax. Code points UTF-16 cannot carry (surrogates, values
// from 0x110000) and U+0000 are left out; an empty result means nothing is
// left to write.
std::string actual_text_string(const std::vector<uint32_t>& code_points, std::vector<ClusterRange> clusters);

// The code points actual_text_string writes, in the same order.
std::vector<uint32_t> actual_text_code_points(const std::vector<uint32_t>& code_points,
                                              std::vector<ClusterRange> clusters);

}  // namespace Zelvarn
