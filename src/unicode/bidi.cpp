// Bidirectional levels: classification, base direction, the tab and
// double-quote rules, paragraphs, explicit embeddings, then the weak and
// neutral state machines and the implicit levels, each a linear pass over one
// paragraph.
#include "unicode/bidi.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "unicode/ucd.h"

namespace ZelExtract {
namespace {

// Working classes. The first ten are the columns of the weak state machine,
// the first five those of the neutral one (ON standing for any neutral).
enum WorkClass : uint8_t {
  ON = 0, L, R, AN, EN, AL, NSM, CS, ES, ET, BN, S, WS, B, RLO, RLE, LRO, LRE, PDF,
};

// Database bidi class (ucd.h numbering) to working class. S and WS are plain
// neutrals; LRI and RLI open embeddings like LRE and RLE; FSI and PDI are
// neutrals, so a PDI closes nothing.
constexpr uint8_t kWorkClassOf[] = {
    /* L */ L,     /* LRE */ LRE, /* LRO */ LRO, /* R */ R,    /* AL */ AL,   /* RLE */ RLE,
    /* RLO */ RLO, /* PDF */ PDF, /* EN */ EN,   /* ES */ ES,  /* ET */ ET,   /* AN */ AN,
    /* CS */ CS,   /* NSM */ NSM, /* BN */ BN,   /* B */ B,    /* S */ ON,    /* WS */ ON,
    /* ON */ ON,   /* LRI */ LRE, /* RLI */ RLE, /* FSI */ ON, /* PDI */ ON,
};
static_assert(sizeof(kWorkClassOf) == kBidiPDI + 1, "one entry per database bidi class");

uint8_t work_class_of(uint32_t cp) {
  const int c = bidi_class_of(cp);
  return c <= kBidiPDI ? kWorkClassOf[c] : uint8_t(ON);
}

constexpr bool is_odd(int level) { return (level & 1) != 0; }
constexpr uint8_t direction_of(int level) { return is_odd(level) ? R : L; }

// One cell of a state machine's actions: the class given to the pending run
// (which then closes), the class given to the current code point, and
// whether the current code point joins the pending run.
constexpr uint8_t kKeep = 0xFF;       // "-": no change
constexpr uint8_t kEmbedding = 0xFE;  // "e": direction of the embedding level

struct Action {
  uint8_t pending;
  uint8_t current;
  bool add;
};

consteval uint8_t class_named(std::string_view s) {
  if (s == "-") return kKeep;
  if (s == "e") return kEmbedding;
  if (s == "ON") return ON;
  if (s == "L") return L;
  if (s == "R") return R;
  if (s == "AN") return AN;
  if (s == "EN") return EN;
  throw "unknown class in action table";
}

// Parses a cell written "P:C" or "P:C+".
consteval Action A(std::string_view cell) {
  const bool add = cell.ends_with('+');
  if (add) cell.remove_suffix(1);
  const size_t colon = cell.find(':');
  return Action{class_named(cell.substr(0, colon)), class_named(cell.substr(colon + 1)), add};
}

// ---- Weak types ----------------------------------------------------------

enum WeakState : uint8_t {
  xa, xr, xl, ao, ro, lo, rt, lt, cn, ra, re, la, le, ac, rc, rs, lc, ls, ret, let,
  kWeakStateCount
};

constexpr uint8_t kWeakNext[kWeakStateCount][10] = {
    //        ON  L   R   AN  EN  AL  NSM CS  ES  ET
    /* xa  */ {ao, xl, xr, cn, cn, xa, xa, ao, ao, ao},
    /* xr  */ {ro, xl, xr, ra, re, xa, xr, ro, ro, rt},
    /* xl  */ {lo, xl, xr, la, le, xa, xl, lo, lo, lt},
    /* ao  */ {ao, xl, xr, cn, cn, xa, ao, ao, ao, ao},
    /* ro  */ {ro, xl, xr, ra, re, xa, ro, ro, ro, rt},
    /* lo  */ {lo, xl, xr, la, le, xa, lo, lo, lo, lt},
    /* rt  */ {ro, xl, xr, ra, re, xa, rt, ro, ro, rt},
    /* lt  */ {lo, xl, xr, la, le, xa, lt, lo, lo, lt},
    /* cn  */ {ao, xl, xr, cn, cn, xa, cn, ac, ao, ao},
    /* ra  */ {ro, xl, xr, ra, re, xa, ra, rc, ro, rt},
    /* re  */ {ro, xl, xr, ra, re, xa, re, rs, rs, ret},
    /* la  */ {lo, xl, xr, la, le, xa, la, lc, lo, lt},
    /* le  */ {lo, xl, xr, la, le, xa, le, ls, ls, let},
    /* ac  */ {ao, xl, xr, cn, cn, xa, ao, ao, ao, ao},
    /* rc  */ {ro, xl, xr, ra, re, xa, ro, ro, ro, rt},
    /* rs  */ {ro, xl, xr, ra, re, xa, ro, ro, ro, rt},
    /* lc  */ {lo, xl, xr, la, le, xa, lo, lo, lo, lt},
    /* ls  */ {lo, xl, xr, la, le, xa, lo, lo, lo, lt},
    /* ret */ {ro, xl, xr, ra, re, xa, ret, ro, ro, ret},
    /* let */ {lo, xl, xr, la, le, xa, let, lo, lo, let},
};

constexpr Action kWeakActions[kWeakStateCount][10] = {
    //        ON         L          R          AN         EN           AL         NSM          CS           ES           ET
    /* xa  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:AN"),   A("-:R"),  A("-:R"),    A("-:ON"),   A("-:ON"),   A("-:ON")},
    /* xr  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:EN"),   A("-:R"),  A("-:R"),    A("-:ON"),   A("-:ON"),   A("-:-+")},
    /* xl  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:L"),    A("-:R"),  A("-:L"),    A("-:ON"),   A("-:ON"),   A("-:-+")},
    /* ao  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:AN"),   A("-:R"),  A("-:ON"),   A("-:ON"),   A("-:ON"),   A("-:ON")},
    /* ro  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:EN"),   A("-:R"),  A("-:ON"),   A("-:ON"),   A("-:ON"),   A("-:-+")},
    /* lo  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:L"),    A("-:R"),  A("-:ON"),   A("-:ON"),   A("-:ON"),   A("-:-+")},
    /* rt  */ {A("ON:-"), A("ON:-"), A("ON:-"), A("ON:-"), A("EN:EN"),  A("ON:R"), A("-:-+"),   A("ON:ON"),  A("ON:ON"),  A("-:-+")},
    /* lt  */ {A("ON:-"), A("ON:-"), A("ON:-"), A("ON:-"), A("L:L"),    A("ON:R"), A("-:-+"),   A("ON:ON"),  A("ON:ON"),  A("-:-+")},
    /* cn  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:AN"),   A("-:R"),  A("-:AN"),   A("-:-+"),   A("-:ON"),   A("-:ON")},
    /* ra  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:EN"),   A("-:R"),  A("-:AN"),   A("-:-+"),   A("-:ON"),   A("-:-+")},
    /* re  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:EN"),   A("-:R"),  A("-:EN"),   A("-:-+"),   A("-:-+"),   A("-:EN")},
    /* la  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:L"),    A("-:R"),  A("-:AN"),   A("-:-+"),   A("-:ON"),   A("-:-+")},
    /* le  */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:L"),    A("-:R"),  A("-:L"),    A("-:-+"),   A("-:-+"),   A("-:L")},
    /* ac  */ {A("ON:-"), A("ON:-"), A("ON:-"), A("AN:-"), A("AN:AN"),  A("ON:R"), A("ON:ON"),  A("ON:ON"),  A("ON:ON"),  A("ON:ON")},
    /* rc  */ {A("ON:-"), A("ON:-"), A("ON:-"), A("AN:-"), A("ON:EN"),  A("ON:R"), A("ON:ON"),  A("ON:ON"),  A("ON:ON"),  A("ON:-+")},
    /* rs  */ {A("ON:-"), A("ON:-"), A("ON:-"), A("ON:-"), A("EN:EN"),  A("ON:R"), A("ON:ON"),  A("ON:ON"),  A("ON:ON"),  A("ON:-+")},
    /* lc  */ {A("ON:-"), A("ON:-"), A("ON:-"), A("AN:-"), A("ON:L"),   A("ON:R"), A("ON:ON"),  A("ON:ON"),  A("ON:ON"),  A("ON:-+")},
    /* ls  */ {A("ON:-"), A("ON:-"), A("ON:-"), A("ON:-"), A("L:L"),    A("ON:R"), A("ON:ON"),  A("ON:ON"),  A("ON:ON"),  A("ON:-+")},
    /* ret */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:EN"),   A("-:R"),  A("-:EN"),   A("-:ON"),   A("-:ON"),   A("-:EN")},
    /* let */ {A("-:-"),  A("-:-"),  A("-:-"),  A("-:-"),  A("-:L"),    A("-:R"),  A("-:L"),    A("-:ON"),   A("-:ON"),   A("-:L")},
};

// ---- Neutral types -------------------------------------------------------

enum NeutralState : uint8_t { st_r, st_l, st_rn, st_ln, st_a, st_na, kNeutralStateCount };

constexpr uint8_t kNeutralNext[kNeutralStateCount][5] = {
    //        N      L     R     AN    EN
    /* r  */ {st_rn, st_l, st_r, st_r, st_r},
    /* l  */ {st_ln, st_l, st_r, st_a, st_l},
    /* rn */ {st_rn, st_l, st_r, st_r, st_r},
    /* ln */ {st_ln, st_l, st_r, st_a, st_l},
    /* a  */ {st_na, st_l, st_r, st_a, st_l},
    /* na */ {st_na, st_l, st_r, st_a, st_l},
};

constexpr Action kNeutralActions[kNeutralStateCount][5] = {
    //        N          L         R         AN        EN
    /* r  */ {A("-:-+"), A("-:-"), A("-:-"), A("-:-"), A("-:-")},
    /* l  */ {A("-:-+"), A("-:-"), A("-:-"), A("-:-"), A("-:L")},
    /* rn */ {A("-:-+"), A("e:-"), A("R:-"), A("R:-"), A("R:-")},
    /* ln */ {A("-:-+"), A("L:-"), A("e:-"), A("e:-"), A("L:L")},
    /* a  */ {A("-:-+"), A("-:-"), A("-:-"), A("-:-"), A("-:L")},
    /* na */ {A("-:-+"), A("e:-"), A("R:-"), A("R:-"), A("e:-")},
};

// Gives the pending run [end - count, end) the class `cls`.
void set_pending_run(uint8_t* cls, size_t end, size_t count, uint8_t value) {
  for (size_t k = end - count; k < end; ++k) cls[k] = value;
}

// ---- Paragraph stages -----------------------------------------------------

// Explicit levels over cls/lev[0, length): embeddings open on RLE/RLO/LRE/LRO
// (up to kBidiMaxExplicitLevel) and close on a matching PDF; every control
// becomes BN. Recurses once per opened embedding, so at most 125 deep.
// Returns the number of code points consumed, the closing PDF included.
size_t resolve_explicit(uint8_t* cls, int32_t* lev, size_t length, int level, uint8_t override_class,
                        int nesting) {
  const int last_valid = nesting;
  size_t i = 0;
  while (i < length) {
    const uint8_t c = cls[i];
    if (c == RLE || c == RLO || c == LRE || c == LRO) {
      ++nesting;
      const bool rtl = c == RLE || c == RLO;
      const int next = rtl ? (level + 1) | 1 : (level + 2) & ~1;
      cls[i] = BN;
      if (next <= kBidiMaxExplicitLevel) {
        lev[i] = next;
        const uint8_t next_override = c == RLO ? R : c == LRO ? L : ON;
        i += 1 + resolve_explicit(cls + i + 1, lev + i + 1, length - i - 1, next, next_override,
                                  nesting);
        --nesting;
        continue;
      }
      // Beyond the highest level: the opener is ignored but still counted, so
      // that its PDF closes it rather than a real embedding.
    } else if (c == PDF) {
      cls[i] = BN;
      if (nesting != 0) {
        if (nesting > last_valid) {
          --nesting;
        } else {
          lev[i] = level;
          return i + 1;
        }
      }
    }
    lev[i] = level;
    if (cls[i] != BN && override_class != ON) cls[i] = override_class;
    ++i;
  }
  return length;
}

// Weak types (W1-W7) as a state machine. A BN takes the running level and is
// skipped, except at a level change or at the paragraph end inside an
// embedding, where it stands in for the start or end of the level run.
void resolve_weak(uint8_t* cls, int32_t* lev, size_t length, int paragraph_level) {
  uint8_t state = is_odd(paragraph_level) ? xr : xl;
  int running = paragraph_level;
  size_t pending = 0;
  for (size_t i = 0; i < length; ++i) {
    if (cls[i] == BN) {
      lev[i] = running;
      if (i + 1 == length && running != paragraph_level) {
        cls[i] = direction_of(running);
      } else if (i + 1 < length && cls[i + 1] != BN && lev[i + 1] != running) {
        const int next = lev[i + 1];
        lev[i] = running > next ? running : next;
        cls[i] = direction_of(lev[i]);
        running = next;
      } else {
        if (pending != 0) ++pending;
        continue;
      }
    }
    const uint8_t c = cls[i];
    if (c > BN) {
      std::fprintf(stderr, "error: pcls[%zu] > BN (%d)\n", i, int(c));
      continue;
    }
    const Action& action = kWeakActions[state][c];
    if (action.pending != kKeep) {
      set_pending_run(cls, i, pending, action.pending);
      pending = 0;
    }
    if (action.current != kKeep) cls[i] = action.current;
    if (action.add) ++pending;
    state = kWeakNext[state][c];
  }
  // The end of the paragraph acts like a strong character of the running
  // level's direction for the run still pending.
  const Action& end_action = kWeakActions[state][direction_of(running)];
  if (end_action.pending != kKeep) set_pending_run(cls, length, pending, end_action.pending);
}

uint8_t resolve_embedding(uint8_t value, int level) {
  return value == kEmbedding ? direction_of(level) : value;
}

// Neutral types (N1-N2) as a state machine; BN is skipped.
void resolve_neutral(uint8_t* cls, const int32_t* lev, size_t length, int paragraph_level) {
  uint8_t state = is_odd(paragraph_level) ? st_r : st_l;
  int level = paragraph_level;
  size_t pending = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = cls[i];
    // After the weak stage only ON, L, R, AN, EN and BN remain.
    if (c > EN) {
      if (pending != 0) ++pending;
      continue;
    }
    const Action& action = kNeutralActions[state][c];
    if (action.pending != kKeep) {
      set_pending_run(cls, i, pending, resolve_embedding(action.pending, level));
      pending = 0;
    }
    if (action.current != kKeep) cls[i] = resolve_embedding(action.current, level);
    if (action.add) ++pending;
    state = kNeutralNext[state][c];
    level = lev[i];
  }
  const Action& end_action = kNeutralActions[state][direction_of(level)];
  if (end_action.pending != kKeep) {
    set_pending_run(cls, length, pending, resolve_embedding(end_action.pending, level));
  }
}

// Implicit levels (I1-I2). A neutral that survived (none should) keeps its level.
void resolve_implicit(const uint8_t* cls, int32_t* lev, size_t length) {
  //                                ON L  R  AN EN
  static constexpr int kAdd[2][5] = {{0, 0, 1, 2, 2}, {0, 1, 0, 1, 1}};
  for (size_t i = 0; i < length; ++i) {
    if (cls[i] > EN) continue;
    lev[i] += kAdd[is_odd(lev[i])][cls[i]];
  }
}

void resolve_paragraph(uint8_t* cls, int32_t* lev, size_t length, int paragraph_level) {
  resolve_explicit(cls, lev, length, paragraph_level, ON, 0);
  resolve_weak(cls, lev, length, paragraph_level);
  resolve_neutral(cls, lev, length, paragraph_level);
  resolve_implicit(cls, lev, length);
}

// Turns a double quote that opens a quotation in mixed-direction text into an
// embedding in the direction of the quotation's first strong character, and
// its closing quote into PDF.
template <typename CodePoint>
void apply_quote_rule(const CodePoint* cps, uint8_t* cls, size_t length) {
  bool has_ltr = false, has_rtl = false;
  for (size_t i = 0; i < length; ++i) {
    has_ltr = has_ltr || cls[i] == L || cls[i] == EN;
    has_rtl = has_rtl || cls[i] == R || cls[i] == AL;
  }
  if (!has_ltr || !has_rtl) return;
  bool inside = false, converted = false;
  for (size_t i = 0; i < length; ++i) {
    if (cps[i] != CodePoint(0x22)) continue;
    if (!inside) {
      inside = true;
      for (size_t j = i + 1; j < length && cps[j] != CodePoint(0x22); ++j) {
        const uint8_t c = cls[j];
        if (c == L || c == EN || c == R || c == AL) {
          cls[i] = (c == L || c == EN) ? LRE : RLE;
          converted = true;
          break;
        }
        if (c == LRE || c == RLE) break;
      }
    } else {
      inside = false;
      if (converted) {
        cls[i] = PDF;
        converted = false;
      }
    }
  }
}

template <typename CodePoint>
BidiLevels compute_levels(const CodePoint* cps, size_t length, int& base_direction) {
  if (cps == nullptr && length != 0) return nullptr;
  BidiLevels levels(new (std::nothrow) int32_t[length]);
  if (!levels) return nullptr;
  std::unique_ptr<uint8_t[]> classes(new (std::nothrow) uint8_t[length]);
  if (!classes) return nullptr;
  uint8_t* cls = classes.get();
  int32_t* lev = levels.get();

  for (size_t i = 0; i < length; ++i) cls[i] = work_class_of(uint32_t(cps[i]));

  if (base_direction != kBidiBaseLtr && base_direction != kBidiBaseRtl) {
    int decided = kBidiBaseLtr;
    for (size_t i = 0; i < length; ++i) {
      if (cls[i] == L) break;
      if (cls[i] == R || cls[i] == AL) {
        decided = kBidiBaseRtl;
        break;
      }
    }
    base_direction = decided;
  }
  const int paragraph_level = base_direction;

  for (size_t i = 0; i < length; ++i) {
    if (cps[i] == CodePoint(0x09)) cls[i] = paragraph_level == kBidiBaseLtr ? L : R;
  }

  apply_quote_rule(cps, cls, length);

  size_t start = 0;
  while (start < length) {
    size_t end = start;
    while (end < length && cls[end] != B) ++end;
    if (end < length) {
      cls[end] = BN;  // the separator belongs to the paragraph it ends
      ++end;
    }
    resolve_paragraph(cls + start, lev + start, end - start, paragraph_level);
    start = end;
  }
  return levels;
}

template <typename CodePoint, typename Callback>
void split_by_script(const CodePoint* fragment, size_t length, int level, void* context,
                     Callback callback) {
  if (fragment == nullptr || callback == nullptr || length == 0) return;
  int piece_script = -1;
  size_t piece_start = 0;
  for (size_t i = 0; i < length; ++i) {
    const int script = script_of(uint32_t(fragment[i]));
    if (script == kScriptCommon || script == kScriptInherited || script == kScriptUnknown) continue;
    if (piece_script < 0) {
      piece_script = script;
    } else if (script != piece_script) {
      callback(fragment + piece_start, i - piece_start, level, piece_script, context);
      piece_start = i;
      piece_script = script;
    }
  }
  callback(fragment + piece_start, length - piece_start, level,
           piece_script < 0 ? kScriptCommon : piece_script, context);
}

template <typename CodePoint, typename Callback>
void fragment_text(const CodePoint* cps, size_t length, int& base_direction, Callback callback,
                   void* context) {
  if (cps == nullptr || callback == nullptr || length == 0) return;
  const BidiLevels levels = compute_levels(cps, length, base_direction);
  if (!levels) return;
  size_t start = 0;
  while (start < length) {
    size_t end = start + 1;
    while (end < length && levels[end] == levels[start]) ++end;
    split_by_script(cps + start, end - start, levels[start], context, callback);
    start = end;
  }
}

}  // namespace

BidiLevels compute_bidi_levels(const int32_t* cps, size_t length, int& base_direction) {
  return compute_levels(cps, length, base_direction);
}

BidiLevels compute_bidi_levels(const uint32_t* cps, size_t length, int& base_direction) {
  return compute_levels(cps, length, base_direction);
}

void bidi_fragment_text(const int32_t* cps, size_t length, int& base_direction,
                        BidiFragmentCallback callback, void* context) {
  fragment_text(cps, length, base_direction, callback, context);
}

void bidi_fragment_text(const uint32_t* cps, size_t length, int& base_direction,
                        BidiFragmentCallbackU32 callback, void* context) {
  fragment_text(cps, length, base_direction, callback, context);
}

void split_runs_by_script(const int32_t* fragment, size_t length, int level, void* context,
                          BidiFragmentCallback callback) {
  split_by_script(fragment, length, level, context, callback);
}

void split_runs_by_script(const uint32_t* fragment, size_t length, int level, void* context,
                          BidiFragmentCallbackU32 callback) {
  split_by_script(fragment, length, level, context, callback);
}

}  // namespace ZelExtract
