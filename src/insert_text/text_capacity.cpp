#include "insert_text/text_capacity.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "insert_text/text_fitting.h"
#include "insert_text/text_layout.h"

namespace Zelvarn {

namespace {

// Each piece laid out holds about this many bytes: its glyphs are all the
// measuring keeps at once.
constexpr size_t kPieceBytes = size_t{16} << 10;
// Room for what measuring piece by piece changes (kerning and ligatures
// across a cut, rounding).
constexpr double kMeasureSlack = 1.1;
// Lines are this many times the size apart (text_fitting.cpp).
constexpr double kLinePitch = 1.2;

// Where the part of a long line that starts at `begin` ends: at a space
// within its last quarter where there is one, else on a character's first
// byte.
size_t part_end(std::string_view line, size_t begin) {
  if (line.size() - begin <= kPieceBytes) return line.size();
  size_t end = begin + kPieceBytes;
  const size_t space = line.rfind(' ', end);
  if (space != std::string_view::npos && space > begin + kPieceBytes * 3 / 4) return space + 1;
  while (end > begin + 1 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return end;
}

// The end of the run of whole lines from `begin` (a line's start) that
// stays within kPieceBytes, past its last line feed; at least one line.
size_t whole_lines_end(std::string_view text, size_t begin) {
  size_t end = begin;
  while (end < text.size()) {
    const size_t feed = text.find('\n', end);
    const size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    if (end > begin && next - begin > kPieceBytes) break;
    end = next;
  }
  return end;
}

// The lines of `piece` laid out at 1 pt, without breaking but at its line
// feeds: each line's advance.
std::vector<double> line_advances(std::string_view piece, const SlotResolver& resolver) {
  std::vector<double> advances;
  for (const LayoutLine& line : layout_text_lines(std::string(piece), resolver, 1.0f, kUnlimitedLineWidth, false))
    advances.push_back(line.width);
  return advances;
}

}  // namespace

bool may_fit_at_smallest_size(const MeasuredText& measured, float width, float height, bool multiline,
                              bool fit_spacing) {
  const double size = kSmallestDrawableSize;
  const double lines = static_cast<double>(height) / (kLinePitch * size) + 1;
  if (static_cast<double>(measured.line_feeds) + 1 > lines * kMeasureSlack) return false;
  if (multiline) return measured.total_advance * size <= lines * static_cast<double>(width) * kMeasureSlack;
  const double narrowest = fit_spacing ? kNarrowestScale : 1.0;
  return measured.widest_line * size * narrowest <= static_cast<double>(width) * kMeasureSlack;
}

bool text_may_fit_its_box(const std::string& text, const SlotResolver& resolver, const TextInsertRequest& request,
                          bool fit_spacing) {
  const float width = request.x1 - request.x0, height = request.y1 - request.y0;
  const std::string_view all(text);
  MeasuredText measured;
  auto fits = [&] { return may_fit_at_smallest_size(measured, width, height, request.multiline, fit_spacing); };
  size_t begin = 0;
  while (begin < all.size()) {
    const size_t feed = all.find('\n', begin);
    const size_t line_end = feed == std::string_view::npos ? all.size() : feed;
    if (line_end - begin > kPieceBytes) {
      // One line longer than a piece, measured part by part.
      const std::string_view line = all.substr(begin, line_end - begin);
      double line_advance = 0;
      for (size_t part = 0; part < line.size();) {
        const size_t end = part_end(line, part);
        for (const double advance : line_advances(line.substr(part, end - part), resolver)) {
          line_advance += advance;
          measured.total_advance += advance;
        }
        measured.widest_line = std::max(measured.widest_line, line_advance);
        if (!fits()) return false;
        part = end;
      }
      begin = line_end;
      if (feed != std::string_view::npos) {
        ++measured.line_feeds;
        ++begin;
      }
    } else {
      // Whole lines, as many as a piece holds.
      const size_t end = whole_lines_end(all, begin);
      const std::string_view piece = all.substr(begin, end - begin);
      for (const double advance : line_advances(piece, resolver)) {
        measured.total_advance += advance;
        measured.widest_line = std::max(measured.widest_line, advance);
      }
      measured.line_feeds += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
      begin = end;
    }
    if (!fits()) return false;
  }
  return true;
}

}  // namespace Zelvarn
