/*
 * Reads the stroke entries of a graphics state's dictionary text into a stroke style.
 */
#include "content/stroke_reach.h"

#include "pdf/dict_text.h"

namespace ZelExtract {

// Each lookup defaults to the current value, so absent entries keep it; cap and join pass through
// the clamping setters.
void set_graphics_state_stroke(ZelStrokeStyle& style, std::string_view state) {
  style.line_width = static_cast<float>(dict_number_value(state, "/LW", style.line_width));
  style.miter_limit = static_cast<float>(dict_number_value(state, "/ML", style.miter_limit));
  set_line_join(style, dict_number_value(state, "/LJ", style.line_join));
  set_line_cap(style, dict_number_value(state, "/LC", style.line_cap));
}

}  // namespace ZelExtract
