#include "redact/superseded_streams.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"

namespace ZelExtract {

namespace {

// Every "N G obj" header of the file, as (object number, offset of N). The
// keyword must stand as a word; the number must start the line or follow
// white space or a delimiter.
std::vector<std::pair<int, size_t>> object_headers(std::string_view bytes) {
  std::vector<std::pair<int, size_t>> headers;
  size_t from = 0;
  while (true) {
    const size_t pos = bytes.find("obj", from);
    if (pos == std::string_view::npos) break;
    from = pos + 3;
    if (pos + 3 < bytes.size()) {
      const uint8_t after = static_cast<uint8_t>(bytes[pos + 3]);
      if (!is_c_space(after) && !is_token_delimiter(after)) continue;
    }
    size_t p = pos;
    auto skip_space_back = [&] {
      size_t skipped = 0;
      while (p > 0 && is_c_space(static_cast<uint8_t>(bytes[p - 1]))) --p, ++skipped;
      return skipped;
    };
    auto skip_digits_back = [&] {
      size_t skipped = 0;
      while (p > 0 && is_decimal_digit(static_cast<uint8_t>(bytes[p - 1])) && skipped < 10) --p, ++skipped;
      return skipped;
    };
    if (skip_space_back() == 0 || skip_digits_back() == 0 || skip_space_back() == 0 || skip_digits_back() == 0) {
      continue;
    }
    if (p > 0) {
      const uint8_t before = static_cast<uint8_t>(bytes[p - 1]);
      if (!is_c_space(before) && !is_token_delimiter(before)) continue;
    }
    int number = 0, generation = 0;
    if (!parse_obj_header(bytes.data() + p, bytes.data() + pos + 3, number, generation) || number <= 0) continue;
    headers.emplace_back(number, p);
  }
  return headers;
}

// Where one copy of an object lies: its stream data (when it has any, as
// the object reader finds it) and the end of the object.
struct CopyExtent {
  bool valid = false;
  size_t data_start = 0;
  size_t data_end = 0;
  size_t end = 0;
};

CopyExtent copy_extent(ZelPdfDocument& doc, int number, size_t offset) {
  CopyExtent extent;
  const std::string_view bytes = doc.text();
  ZelObjectLayout layout;
  if (!locate_object(bytes, offset, layout)) return extent;
  extent.valid = true;
  extent.end = std::min(bytes.size(), layout.end_keyword + 6);
  if (layout.stream_keyword == std::string_view::npos) return extent;
  const size_t data_start = layout.data_start;
  const ZelIndirectObject object = doc.parse_object_at(number, static_cast<int64_t>(offset));
  const size_t length = object.stream_data.size();
  if (length == 0 || data_start + length > bytes.size() ||
      std::memcmp(bytes.data() + data_start, object.stream_data.data(), length) != 0) {
    return extent;
  }
  extent.data_start = data_start;
  extent.data_end = data_start + length;
  const size_t e = bytes.find("endobj", extent.data_end);
  extent.end = e == std::string_view::npos ? bytes.size() : e + 6;
  return extent;
}

// The object numbers that a page dictionary's /Contents names.
std::vector<int> content_refs(ZelPdfDocument& doc, std::string_view page_dict) {
  if (page_dict.find("/Contents") == std::string_view::npos) return {};
  return doc.get_ref_array(page_dict, "/Contents");
}

}  // namespace

std::vector<std::pair<size_t, size_t>> superseded_stream_ranges(ZelPdfDocument& doc,
                                                                const PageContentMap& page_contents,
                                                                const RewrittenFormMap& rewritten_forms) {
  std::vector<std::pair<size_t, size_t>> ranges;
  if (doc.data == nullptr || doc.size <= 0) return ranges;
  const int page_count = static_cast<int>(doc.page_objects.size());

  std::set<int> redacted_pages;
  for (const auto& entry : page_contents) {
    if (entry.first >= 0 && entry.first < page_count) redacted_pages.insert(entry.first);
  }
  // Streams whose live copy goes too, and streams of which only earlier
  // copies go (the live one may be something else by now, or still drawn).
  std::set<int> whole;
  std::set<int> earlier_only;
  std::set<int> still_drawn;
  for (int p = 0; p < page_count; ++p) {
    const ZelIndirectObject page = doc.get_object(doc.page_objects[static_cast<size_t>(p)]);
    const std::vector<int> refs = content_refs(doc, page.dict_text);
    if (redacted_pages.count(p) != 0) {
      whole.insert(refs.begin(), refs.end());
    } else {
      still_drawn.insert(refs.begin(), refs.end());
    }
  }
  for (int n : still_drawn) whole.erase(n);
  for (const auto& entry : rewritten_forms) whole.insert(entry.first);
  std::set<int> redacted_page_objects;
  for (int p : redacted_pages) redacted_page_objects.insert(doc.page_objects[static_cast<size_t>(p)]);

  auto live_offset = [&](int number) -> int64_t {
    const auto it = doc.xref_offsets.find(number);
    return it == doc.xref_offsets.end() ? -1 : it->second;
  };
  std::vector<size_t> live_offsets;
  live_offsets.reserve(doc.xref_offsets.size());
  for (const auto& entry : doc.xref_offsets) {
    if (entry.second >= 0) live_offsets.push_back(static_cast<size_t>(entry.second));
  }
  std::sort(live_offsets.begin(), live_offsets.end());
  std::map<size_t, size_t> live_ends;  // live offset to the end of its object
  auto live_end = [&](size_t offset) {
    auto it = live_ends.find(offset);
    if (it == live_ends.end()) {
      // The number does not matter for the extent; 0 keeps the reader from
      // taking a /Length reference to the object itself for a loop.
      const CopyExtent e = copy_extent(doc, 0, offset);
      it = live_ends.emplace(offset, e.valid ? e.end : offset).first;
    }
    return it->second;
  };

  const std::vector<std::pair<int, size_t>> headers = object_headers(doc.text());
  // Earlier copies of the redacted page objects name the content streams
  // those revisions drew. Such a stream's own live copy held that page's
  // content too when it was written before the page copy naming it was
  // superseded; it goes as well unless a page left alone still draws it.
  std::map<int, std::vector<size_t>> page_copies;
  for (const auto& [number, offset] : headers) {
    if (redacted_page_objects.count(number) != 0) page_copies[number].push_back(offset);
  }
  std::map<int, size_t> drawn_until;  // stream number to the latest end of a page copy naming it
  for (auto& [number, offsets] : page_copies) {
    std::sort(offsets.begin(), offsets.end());
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (static_cast<int64_t>(offsets[i]) == live_offset(number)) continue;
      const size_t until = i + 1 < offsets.size() ? offsets[i + 1] : offsets[i];
      const ZelIndirectObject earlier = doc.parse_object_at(number, static_cast<int64_t>(offsets[i]));
      for (int n : content_refs(doc, earlier.dict_text)) {
        earlier_only.insert(n);
        drawn_until[n] = std::max(drawn_until[n], until);
      }
    }
  }
  for (const auto& [n, until] : drawn_until) {
    const int64_t live = live_offset(n);
    if (live >= 0 && static_cast<size_t>(live) < until && still_drawn.count(n) == 0) whole.insert(n);
  }

  for (const auto& [number, offset] : headers) {
    const bool is_live = static_cast<int64_t>(offset) == live_offset(number);
    if (is_live ? whole.count(number) == 0 : (whole.count(number) == 0 && earlier_only.count(number) == 0)) {
      continue;
    }
    if (!is_live) {
      // An earlier copy only when it lies outside every live object: a
      // header inside another stream's data is no object of the file.
      if (std::binary_search(live_offsets.begin(), live_offsets.end(), offset)) continue;
      const auto next = std::upper_bound(live_offsets.begin(), live_offsets.end(), offset);
      if (next != live_offsets.begin() && live_end(*(next - 1)) > offset) continue;
      const CopyExtent e = copy_extent(doc, number, offset);
      if (!e.valid || e.data_end <= e.data_start) continue;
      if (next != live_offsets.end() && *next < e.end) continue;
      ranges.emplace_back(e.data_start, e.data_end);
    } else {
      // A live stream that says what it is (an image, a font file, a form)
      // is something other than page content, which has no /Type or
      // /Subtype: it may be drawn elsewhere and stays, unless the update
      // replaces it (a rewritten form).
      if (rewritten_forms.count(number) == 0) {
        const std::string& dict = doc.get_object(number).dict_text;
        if (dict.find("/Type") != std::string::npos || dict.find("/Subtype") != std::string::npos) continue;
      }
      const CopyExtent e = copy_extent(doc, number, offset);
      if (e.valid && e.data_end > e.data_start) ranges.emplace_back(e.data_start, e.data_end);
    }
  }

  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

void scrub_superseded_streams(ZelPdfDocument& doc, const PageContentMap& page_contents,
                              const RewrittenFormMap& rewritten_forms, std::vector<uint8_t>& image) {
  if (image.size() < static_cast<size_t>(std::max(doc.size, 0))) return;
  for (const auto& [begin, end] : superseded_stream_ranges(doc, page_contents, rewritten_forms)) {
    if (end > static_cast<size_t>(doc.size) || begin >= end) continue;
    std::memset(image.data() + begin, ' ', end - begin);
  }
}

}  // namespace ZelExtract
