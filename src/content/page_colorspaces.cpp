// The page colour-space loader, a member of the document: the colour spaces
// of a page's resources, inherited through /Parent.
#include <string>

#include "content/colorspace.h"
#include "pdf/document.h"

namespace ZelExtract {

// Reads only what never changes after opening and objects through get_object,
// so it runs without the document's lock.
ZelColorSpaceMap ZelPdfDocument::get_page_colorspaces(int page_index) {
  ZelColorSpaceMap spaces;
  const std::string resources = page_resources_text(page_index);
  if (!resources.empty()) load_resource_color_spaces(*this, resources, spaces);
  return spaces;
}

}  // namespace ZelExtract
