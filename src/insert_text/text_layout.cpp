#include "insert_text/text_layout.h"

#include <algorithm>
#include <optional>

#include "insert_text/text_preparation.h"
#include "unicode/bidi.h"
#include "unicode/ucd.h"

namespace Zelvarn {

namespace {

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

// Records, for each glyph of a shaped run, the code points of its cluster:
// from its cluster up to the next different cluster in logical order (the
// following glyphs of a left-to-right run, the preceding ones of a
// right-to-left run, whose glyphs HarfBuzz gives in visual order). The first
// text recorded for a glyph id in a call stays.
void record_glyph_text(FontSlot& slot, const std::vector<uint32_t>& cps, const hb_glyph_info_t* infos,
                       unsigned int count, bool rtl, size_t run_end) {
  std::vector<std::optional<uint32_t>> next_cluster(count);
  if (!rtl) {
    for (unsigned int g = count; g-- > 0;)
      if (g + 1 < count)
        next_cluster[g] = infos[g + 1].cluster != infos[g].cluster ? std::optional<uint32_t>(infos[g + 1].cluster)
                                                                   : next_cluster[g + 1];
  } else {
    for (unsigned int g = 0; g < count; ++g)
      if (g > 0)
        next_cluster[g] = infos[g - 1].cluster != infos[g].cluster ? std::optional<uint32_t>(infos[g - 1].cluster)
                                                                   : next_cluster[g - 1];
  }
  for (unsigned int g = 0; g < count; ++g) {
    const uint64_t c = infos[g].cluster;
    uint64_t next = next_cluster[g] ? *next_cluster[g] : c + 1;
    if (next <= c || next > run_end) {
      next = run_end;
      if (next <= c) next = c + 1;
    }
    auto [entry, inserted] = slot.glyph_text.try_emplace(infos[g].codepoint);
    if (!inserted) continue;
    for (uint64_t k = c; k < next && k < cps.size(); ++k) entry->second.push_back(cps[k]);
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
  record_glyph_text(*slot, ctx.code_points, infos, count, rtl, s + e);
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
    line.glyphs.push_back({g.glyph_id, g.x_advance, g.y_advance, g.x_offset, g.y_offset, g.name, g.slot});
  return line;
}

std::vector<LayoutLine> layout_text_lines(const std::string& text, SlotResolver resolver, float size,
                                          float max_width) {
  std::vector<LayoutLine> lines;
  if (text.empty()) return lines;
  const std::vector<uint32_t> cps = decode_utf8_lenient(text);
  std::vector<ShapedGlyph> glyphs;
  ShapingContext ctx{cps, glyphs, std::move(resolver), size, {}};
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
    if (width + g.x_advance > max_width && !line.empty()) {
      if (!break_at) {
        close(line, width);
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
        close(line, width);
        line.clear();
        width = 0;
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
