// Where an inline image ends: the one rule that text extraction and the
// redaction rewriter both follow, so that both read the same bytes as image
// data and the same bytes as operators after it.
//
// The dictionary runs from "BI" to the word "ID"; any other word there (an
// operator) ends the image at once, without data. The data starts after one
// white-space byte following "ID". When the dictionary gives the length of
// unfiltered data (/W, /H, /BPC and the colour space's components, or /IM
// true for a 1-bit mask; rows padded to whole bytes), that many bytes are
// data whatever they hold. Filtered data (its first filter named by /Filter,
// else /F) is data as far as that filter's decoder reads it
// (pdf/filter_data_extent.h), whatever it holds. From there, or from the
// start of the data when the length cannot be told, the bytes are read as
// renderers read them, as content objects (strings, arrays, dictionaries,
// names, comments, words): the first word "EI" outside them ends the image
// (see end_of_image_after in the .cpp for how arrays and dictionaries are
// read there); filtered data with no such "EI" after the decoder's end is
// read again from its start, as renderers do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "content/colorspace.h"

namespace ZelExtract {

// How the colour spaces of the resources in force are reached: asked for
// only when an image names one that is not a device space.
struct InlineImageSpaces {
  // Number of components of the colour space the resources give `name`; 0
  // when they give none or it is not known.
  int (*components)(const void* context, std::string_view name) = nullptr;
  const void* context = nullptr;
};

// The spaces of a resources map (null: none).
InlineImageSpaces inline_image_spaces_of(const ZelColorSpaceMap* spaces);

// Given the position just after "BI" in data[0, size): the position just
// after the image's "EI"; the position of the word that ended a dictionary
// without "ID"; or `size` when the image runs to the end.
// `end_depends_on_what_follows` (may be null) is set when the image's first
// filter's decoder read past that end before it failed or found no "EI"
// after its data: content written differently after the image could then
// move its end.
size_t inline_image_end(const uint8_t* data, size_t size, size_t pos, const InlineImageSpaces& spaces = {},
                        bool* end_depends_on_what_follows = nullptr);

// The length of the unfiltered data the image dictionary text `dictionary`
// (the bytes between "BI" and "ID") implies; none when it cannot be told (a
// filter, a missing or invalid size, an unknown colour space, 4 GiB or
// more).
std::optional<uint64_t> inline_image_data_length(std::string_view dictionary, const InlineImageSpaces& spaces = {});

}  // namespace ZelExtract
