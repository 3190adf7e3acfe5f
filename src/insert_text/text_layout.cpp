#include "insert_text/text_layout.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>

#include "insert_text/text_preparation.h"
#include "unicode/bidi.h"
#include "unicode/ucd.h"

namespace Zelvarn {

namespace {

bool is_mark(uint32_t cp) {
  const int category = ZelExtract::general_category_of(cp);
  return category == ZelExtract::kGcMn || category == ZelExtract::kGcMc || category == ZelExtract::kGcMe;
}

bool is_script_neutral(int script) {
  return script == ZelExtract::kScriptCommon || script == ZelExtract::kScriptInherited;
}

// End of the script run that starts at fragment index i.
size_t script_run_end(const std::vector<uint32_t>& cps, size_t s, size_t n, size_t i) {
  int run_script = ZelExtract::script_of(cps[s + i]);
  size_t j = i + 1;
  for (; j < n; ++j) {
    const int script = ZelExtract::script_of(cps[s + j]);
    if (script == run_script || is_script_neutral(script)) continue;
    if (is_script_neutral(run_script)) {
      run_script = script;
      continue;
    }
    break;
  }
  return j;
}

// The shares of one cluster, given its glyphs in logical order: a glyph
// alone stands for every code point of the cluster; otherwise each code
// point goes to the first free glyph that is the font's own glyph for it,
// the others in order to the glyphs still without one, and any left over to
// a glyph that already stands for what comes before it. Shares are index
// lists in text order.
void share_cluster(hb_font_t* font, const std::vector<uint32_t>& cps, const hb_glyph_info_t* infos,
                   const std::vector<unsigned int>& glyphs, uint32_t begin, uint32_t end,
                   std::vector<std::vector<uint32_t>>& shares) {
  const size_t m = glyphs.size();
  shares.assign(m, {});
  if (m == 1) {
    for (uint32_t k = begin; k < end; ++k) shares[0].push_back(k);
    return;
  }
  // The glyphs of each id, first to last, and how many of them are taken:
  // a cluster may hold thousands of marks, so nothing here is quadratic.
  std::unordered_map<uint32_t, std::pair<std::vector<size_t>, size_t>> by_id;
  for (size_t j = 0; j < m; ++j) by_id[infos[glyphs[j]].codepoint].first.push_back(j);
  constexpr size_t kNone = SIZE_MAX;
  std::vector<size_t> owner(end - begin, kNone);
  std::vector<uint32_t> left;
  for (uint32_t k = begin; k < end; ++k) {
    hb_codepoint_t own = 0;
    if (hb_font_get_nominal_glyph(font, cps[k], &own)) {
      const auto found = by_id.find(own);
      if (found != by_id.end() && found->second.second < found->second.first.size()) {
        const size_t j = found->second.first[found->second.second++];
        shares[j].push_back(k);
        owner[k - begin] = j;
        continue;
      }
    }
    left.push_back(k);
  }
  size_t next = 0;
  for (size_t j = 0; j < m && next < left.size(); ++j) {
    if (!shares[j].empty()) continue;
    shares[j].push_back(left[next]);
    owner[left[next] - begin] = j;
    ++next;
  }
  // More code points than glyphs: a letter joins the glyph of the letter
  // before it (a ligature such as lam-alef drawn with a mark between its
  // letters), a mark the glyph of the code point before it.
  if (next < left.size()) {
    size_t last = kNone, last_letter = kNone;
    for (uint32_t k = begin; k < end; ++k) {
      const bool letter = !is_mark(cps[k]);
      size_t& j = owner[k - begin];
      if (j == kNone) {
        j = letter ? last_letter : last;
        if (j == kNone) j = m - 1;
        shares[j].push_back(k);
      }
      last = j;
      if (letter) last_letter = j;
    }
  }
  for (std::vector<uint32_t>& share : shares) std::sort(share.begin(), share.end());
}

// Gives every glyph of a shaped run its cluster range and its share, and
// with `record` keeps the share of each glyph id in the slot's glyph_text:
// the first one, unless a later share is a single code point and the kept
// one is not (a ligature glyph seen alone keeps the ligature's text, a glyph
// seen as one letter keeps that letter). Glyphs come from HarfBuzz in visual
// order: a right-to-left run's logical order is the reverse. A cluster ends
// where the next one begins in logical order, the last one at the run's end.
void share_run_text(FontSlot& slot, hb_font_t* font, const std::vector<uint32_t>& cps, const hb_glyph_info_t* infos,
                    unsigned int count, bool rtl, size_t run_end, std::vector<ShapedGlyph>& run, bool record) {
  std::vector<unsigned int> logical(count);
  for (unsigned int g = 0; g < count; ++g) logical[g] = rtl ? count - 1 - g : g;
  const uint32_t limit = static_cast<uint32_t>(std::min(run_end, cps.size()));
  std::vector<unsigned int> group;
  std::vector<std::vector<uint32_t>> shares;
  for (unsigned int i = 0; i < count;) {
    const uint32_t begin = infos[logical[i]].cluster;
    unsigned int j = i;
    group.clear();
    while (j < count && infos[logical[j]].cluster == begin) group.push_back(logical[j++]);
    uint32_t end = j < count ? infos[logical[j]].cluster : limit;
    if (end <= begin || end > limit) end = limit > begin ? limit : begin + 1;
    const uint32_t text_end = std::min<uint32_t>(end, static_cast<uint32_t>(cps.size()));
    share_cluster(font, cps, infos, group, begin, std::max(begin, text_end), shares);
    for (size_t k = 0; k < group.size(); ++k) {
      ShapedGlyph& glyph = run[group[k]];
      glyph.cluster_end = end;
      glyph.share_count = static_cast<uint32_t>(shares[k].size());
      glyph.share_first = shares[k].empty() ? begin : shares[k].front();
      glyph.share_mask = 0;
      if (end - begin <= kShareMaskBits)
        for (uint32_t at : shares[k]) glyph.share_mask |= uint32_t{1} << (at - begin);
      if (!record || shares[k].empty()) continue;
      auto [entry, inserted] = slot.glyph_text.try_emplace(infos[group[k]].codepoint);
      if (!inserted && (entry->second.size() == 1 || shares[k].size() != 1)) continue;
      entry->second.clear();
      for (uint32_t at : shares[k]) entry->second.push_back(cps[at]);
    }
    i = j;
  }
}

// Shapes code points [s + k, s + e) in the slot's font and appends the
// glyphs in logical order.
void shape_font_run(ShapingContext& ctx, size_t s, size_t k, size_t e, int level, FontSlot* slot) {
  hb_font_t* font = slot ? (slot->embedded_hb_font ? slot->embedded_hb_font : slot->hb_font) : nullptr;
  // No font, no glyphs: HarfBuzz is never handed a null font.
  if (!font) return;
  const bool rtl = (level & 1) != 0;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, ctx.code_points.data(), static_cast<int>(ctx.code_points.size()),
                      static_cast<unsigned int>(s + k), static_cast<int>(e - k));
  hb_buffer_guess_segment_properties(buffer);
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  unsigned int upem = hb_face_get_upem(hb_font_get_face(font));
  if (upem == 0) upem = 1000;
  const float scale = ctx.size / (static_cast<float>(upem) * 64.0f);
  hb_shape(font, buffer, nullptr, 0);
  // HarfBuzz reports memory it could not have by a buffer in error, which
  // holds no glyphs: text that would silently draw nothing.
  if (!hb_buffer_allocation_successful(buffer)) {
    hb_buffer_destroy(buffer);
    throw std::bad_alloc();
  }
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);

  std::vector<ShapedGlyph> run;
  run.reserve(count);
  for (unsigned int g = 0; g < count; ++g) {
    ShapedGlyph glyph;
    glyph.glyph_id = infos[g].codepoint;
    glyph.x_advance = static_cast<float>(positions[g].x_advance) * scale;
    glyph.y_advance = static_cast<float>(positions[g].y_advance) * scale;
    glyph.x_offset = static_cast<float>(positions[g].x_offset) * scale;
    glyph.y_offset = static_cast<float>(positions[g].y_offset) * scale;
    glyph.level = level;
    glyph.cluster = infos[g].cluster;
    glyph.name = &slot->resource_name;
    glyph.slot = slot;
    run.push_back(glyph);
  }
  share_run_text(*slot, font, ctx.code_points, infos, count, rtl, s + e, run, ctx.record_glyph_text);
  if (rtl) std::reverse(run.begin(), run.end());
  ctx.glyphs.insert(ctx.glyphs.end(), run.begin(), run.end());
  hb_buffer_destroy(buffer);
}

}  // namespace

void shape_script_run(const uint32_t* fragment, size_t length, int level, int /*script*/, void* context) {
  ShapingContext& ctx = *static_cast<ShapingContext*>(context);
  const std::vector<uint32_t>& cps = ctx.code_points;
  const size_t s = static_cast<size_t>(fragment - cps.data());
  const size_t n = length;
  for (size_t i = 0; i < n;) {
    const size_t j = script_run_end(cps, s, n, i);
    for (const FontRun& run : split_font_runs(cps, s + i, s + j, ctx.resolver, ctx.chosen_alone))
      shape_font_run(ctx, s, run.begin - s, run.end - s, level, run.slot);
    i = j;
  }
}

LayoutLine reorder_line_by_levels(const std::vector<ShapedGlyph>& glyphs, float width) {
  std::vector<ShapedGlyph> order = glyphs;
  int32_t highest = 0;
  for (const ShapedGlyph& g : order) highest = std::max(highest, g.level);
  for (int32_t level = highest; level >= 1; --level) {
    size_t i = 0;
    while (i < order.size()) {
      if (order[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < order.size() && order[j].level >= level) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  LayoutLine line;
  line.width = width;
  line.glyphs.reserve(order.size());
  for (const ShapedGlyph& g : order)
    line.glyphs.push_back({g.glyph_id, g.x_advance, g.y_advance, g.x_offset, g.y_offset, g.name, g.slot, g.level,
                           g.cluster, g.cluster_end, g.share_count, g.share_first, g.share_mask});
  return line;
}

std::vector<LayoutLine> layout_text_lines(const std::string& text, SlotResolver resolver, float size,
                                          float max_width, bool record_glyph_text) {
  std::vector<LayoutLine> lines;
  if (text.empty()) return lines;
  const std::vector<uint32_t> cps = decode_utf8_lenient(text);
  std::vector<ShapedGlyph> glyphs;
  ShapingContext ctx{cps, glyphs, std::move(resolver), size, {}, record_glyph_text};
  int base_direction = ZelExtract::kBidiBaseAuto;
  ZelExtract::bidi_fragment_text(cps.data(), cps.size(), base_direction, &shape_script_run, &ctx);

  std::vector<ShapedGlyph> line;
  float width = 0;
  std::optional<size_t> break_at;
  float width_before_break = 0;
  auto close = [&](const std::vector<ShapedGlyph>& glyphs_of_line, float line_width) {
    lines.push_back(reorder_line_by_levels(glyphs_of_line, line_width));
  };
  for (const ShapedGlyph& g : glyphs) {
    const std::optional<uint32_t> c =
        g.cluster < cps.size() ? std::optional<uint32_t>(cps[g.cluster]) : std::nullopt;
    if (c == 0x0Au) {
      close(line, width);
      line.clear();
      width = 0;
      break_at.reset();
      width_before_break = 0;
      continue;
    }
    if (c == 0x20u) {
      break_at = line.size();
      width_before_break = width;
    }
    // The glyphs of one cluster stay on one line: its text is read back once.
    const bool inside_cluster = !line.empty() && line.back().cluster == g.cluster && line.back().slot == g.slot;
    if (width + g.x_advance > max_width && !line.empty() && !inside_cluster) {
      if (!break_at) {
        close(line, width);
        lines.back().ends_inside_word = true;
        line.clear();
        width = 0;
      } else if (*break_at < line.size()) {
        const size_t b = *break_at;
        const std::vector<ShapedGlyph> head(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(b + 1));
        close(head, width_before_break + line[b].x_advance);
        line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(b + 1));
        width = 0;
        for (const ShapedGlyph& rest : line) width += rest.x_advance;
      } else {
        // The break falls on this glyph, a space after a word that filled
        // the line: it would draw nothing at the line's end and indent the
        // next line at its start, so it is left out.
        close(line, width);
        line.clear();
        width = 0;
        break_at.reset();
        width_before_break = 0;
        continue;
      }
      break_at.reset();
      width_before_break = 0;
    }
    line.push_back(g);
    width += g.x_advance;
  }
  if (!line.empty()) close(line, width);
  return lines;
}

}  // namespace Zelvarn
