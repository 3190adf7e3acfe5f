/*
 * Joins a page's content streams into one buffer in the order they are listed, with a line feed
 * after each listing. Each distinct stream is decoded once. A stream that cannot be decoded,
 * including one whose /Filter value would be read as no filter, stops the work and is reported
 * with its reason. Listings of a stream after its first are allowed only while the extra bytes
 * they add stay within kRedactRepeatedContentBytes.
 */
#include "redact/rewrite/drawn_page_content.h"

#include <map>
#include <string_view>

#include "pdf/byte_classes.h"
#include "pdf/dict_text.h"
#include "pdf/resource_limits.h"

namespace ZelExtract {

namespace {

// A /Filter whose value is neither a name nor an array (nor null): the
// filter chain reader takes it for no filter, so the data would be read raw.
bool filter_value_unread(std::string_view dict) {
  const size_t key = find_whole_key(dict, "/Filter");
  if (key == std::string_view::npos) return false;
  // Step past the seven bytes of "/Filter" and any whitespace to the start of its value.
  size_t pos = key + 7;
  while (pos < dict.size() && is_c_space(static_cast<uint8_t>(dict[pos]))) ++pos;
  if (pos >= dict.size()) return false;
  if (dict[pos] == '/' || dict[pos] == '[') return false;
  // Any other value counts as unread, for example one starting with a digit.
  return dict.substr(pos, 4) != "null";
}

// The stream's data decoded, or the reason it cannot be.
ZelDecodeOutcome decode_content_stream(ZelPdfDocument& doc, const ZelIndirectObject& object,
                                       std::vector<uint8_t>& out) {
  // Checked before decoding, so such data is refused instead of being taken raw.
  if (filter_value_unread(object.dict_text)) return ZelDecodeOutcome::kUnknownFilter;
  ZelDecodeOutcome outcome = ZelDecodeOutcome::kDecoded;
  out = decode_with_filters_checked(object.stream_data, get_stream_filters(object.dict_text, &doc), outcome);
  return outcome;
}

}  // namespace

DrawnPageContent page_content_as_drawn(ZelPdfDocument& doc, int page_index) {
  DrawnPageContent drawn;
  const ZelPageContentStreams streams = doc.get_page_content_streams(page_index);
  std::map<int, std::vector<uint8_t>> decoded;
  size_t first_listings = 0;
  for (const int number : streams.listing) {
    // A stream listed again is decoded only at its first listing.
    if (decoded.count(number) != 0) continue;
    std::vector<uint8_t> bytes;
    const ZelDecodeOutcome outcome = decode_content_stream(doc, streams.objects.at(number), bytes);
    if (outcome != ZelDecodeOutcome::kDecoded) {
      drawn.undecodable_stream = number;
      drawn.undecodable_reason = outcome;
      return drawn;
    }
    // Counts each distinct stream once, with its line feed, so the bytes added by repeats can be
    // found later.
    first_listings += bytes.size() + 1;
    decoded.emplace(number, std::move(bytes));
  }
  if (streams.listing.size() == 1) {
    drawn.bytes = std::move(decoded.begin()->second);
    drawn.bytes.push_back('\n');
    return drawn;
  }

  size_t total = 0;
  // Every listed number was decoded above, so operator[] inserts nothing new.
  for (const int number : streams.listing) total += decoded[number].size() + 1;
  // Listing [4,7,4] with 10- and 20-byte streams gives first_listings 32 and total 43, so 11
  // repeated bytes are weighed against the limit.
  if (total - first_listings > kRedactRepeatedContentBytes) {
    drawn.too_large = true;
    return drawn;
  }
  drawn.bytes.reserve(total);
  for (const int number : streams.listing) {
    const std::vector<uint8_t>& bytes = decoded[number];
    drawn.bytes.insert(drawn.bytes.end(), bytes.begin(), bytes.end());
    drawn.bytes.push_back('\n');
  }
  return drawn;
}

const char* undecodable_reason_text(ZelDecodeOutcome reason) {
  switch (reason) {
    case ZelDecodeOutcome::kUnknownFilter:
      return "a filter redaction does not decode";
    case ZelDecodeOutcome::kPastInflateBudget:
      return "data that inflates past the inflate budget";
    case ZelDecodeOutcome::kBadData:
      return "data its filter cannot read";
    case ZelDecodeOutcome::kDecoded:
      break;
  }
  // Reached for kDecoded and for any value outside the listed cases.
  return "data redaction cannot decode";
}

}  // namespace ZelExtract
