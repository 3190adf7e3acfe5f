#include "fonts/program_widths.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace ZelExtract {

ZelProgramWidthsInputs program_widths_inputs(bool type0, bool map_present, bool map_identity,
                                             const std::vector<uint16_t>& map_glyphs,
                                             const ToUnicodeMap* to_unicode) {
  ZelProgramWidthsInputs inputs;
  inputs.type0 = type0;
  inputs.map_present = map_present;
  inputs.map_identity = map_identity;
  inputs.map_glyphs = map_glyphs;
  if (to_unicode != nullptr) {
    inputs.first_code_points.reserve(to_unicode->size());
    for (const auto& [code, points] : *to_unicode) {
      if (code < 0) continue;
      inputs.first_code_points.push_back({code, points.empty() ? 0 : points.front(), points.empty() ? 0 : 1});
    }
    std::sort(inputs.first_code_points.begin(), inputs.first_code_points.end());
  }
  return inputs;
}

std::shared_ptr<ZelProgramWidths> program_widths_reading(ZelProgramWidthsMemo& memo, ZelPdfDocument& doc,
                                                         int file_number, ZelProgramWidthsInputs inputs) {
  // The file's readings are compared after letting go of the lock (inputs
  // never change once kept, and may hold tens of thousands of codes); a
  // reading is added under it, unless one of the same inputs came in
  // meanwhile.
  std::vector<std::shared_ptr<ZelProgramWidths>> compared;
  {
    std::lock_guard<std::mutex> lock(memo.mutex);
    const auto file = memo.by_file.find(file_number);
    if (file != memo.by_file.end()) compared = file->second;
  }
  for (const auto& known : compared)
    if (known->inputs == inputs) return known;
  auto fresh = std::make_shared<ZelProgramWidths>();
  fresh->doc = &doc;
  fresh->file_number = file_number;
  fresh->inputs = std::move(inputs);
  std::lock_guard<std::mutex> lock(memo.mutex);
  auto& readings = memo.by_file[file_number];
  for (size_t i = compared.size(); i < readings.size(); ++i)
    if (readings[i]->inputs == fresh->inputs) return readings[i];
  if (readings.size() < kProgramWidthsKeptPerFile) readings.push_back(fresh);
  return fresh;
}

}  // namespace ZelExtract
