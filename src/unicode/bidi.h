// Embedding levels after the Unicode Bidirectional Algorithm in its form
// before isolates and bracket pairs (explicit embeddings, weak and neutral
// types, implicit levels), with the extraction's own rules for tabs and
// double quotes, and the cutting of text into fragments of one level and one
// script.
//
// Nothing is reordered and rule L1 is not applied: callers reorder by level.
// Every call works on its own arrays, so calls may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZelExtract {

// Highest explicit embedding level; openers beyond it are ignored.
inline constexpr int kBidiMaxExplicitLevel = 125;

// Base direction values: 0 left-to-right, 1 right-to-left, any other value
// asks the algorithm to decide from the first strong character of the text.
inline constexpr int kBidiBaseLtr = 0;
inline constexpr int kBidiBaseRtl = 1;
inline constexpr int kBidiBaseAuto = 3;

using BidiLevels = std::unique_ptr<int32_t[]>;

// One embedding level per code point (even left-to-right, odd right-to-left).
// A base direction other than 0 or 1 is decided from the text and written
// back. Returns null when the level or class array cannot be allocated, or
// when `cps` is null with a nonzero length.
BidiLevels compute_bidi_levels(const int32_t* cps, size_t length, int& base_direction);
BidiLevels compute_bidi_levels(const uint32_t* cps, size_t length, int& base_direction);

// Receives one fragment: a pointer into the caller's own array (its offset
// from the array start is the fragment's position), its length, its level
// and its script. A fragment made only of Common, Inherited and Unknown code
// points is given the script Common.
using BidiFragmentCallback = void (*)(const int32_t* fragment, size_t length, int level,
                                      int script, void* context);
using BidiFragmentCallbackU32 = void (*)(const uint32_t* fragment, size_t length, int level,
                                         int script, void* context);

// Resolves the levels and calls `callback` once per fragment of equal level
// and script, in logical order, so that the fragments cover the text exactly
// once. Does nothing when `cps` or `callback` is missing, when the length is 0
// or when the levels cannot be computed.
void bidi_fragment_text(const int32_t* cps, size_t length, int& base_direction,
                        BidiFragmentCallback callback, void* context);
void bidi_fragment_text(const uint32_t* cps, size_t length, int& base_direction,
                        BidiFragmentCallbackU32 callback, void* context);

// Cuts one run of equal level by script. Common, Inherited and Unknown code
// points join the current piece (those at the start go with the first real
// script that follows); a different script closes the piece.
void split_runs_by_script(const int32_t* fragment, size_t length, int level, void* context,
                          BidiFragmentCallback callback);
void split_runs_by_script(const uint32_t* fragment, size_t length, int level, void* context,
                          BidiFragmentCallbackU32 callback);

}  // namespace ZelExtract
