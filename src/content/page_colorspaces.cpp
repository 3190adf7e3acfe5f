// The page colour-space loader, a member of the document: the colour spaces
// of a page's resources, inherited through /Parent.
#include <set>
#include <string>

#include "content/colorspace.h"
#include "pdf/dict_text.h"
#include "pdf/document.h"

namespace ZelExtract {

// Reads only what never changes after opening and objects through get_object,
// so it runs without the document's lock.
ZelColorSpaceMap ZelPdfDocument::get_page_colorspaces(int page_index) {
  ZelColorSpaceMap spaces;
  if (page_index < 0 || static_cast<size_t>(page_index) >= page_objects.size()) return spaces;

  // The nearest node on the /Parent chain with resources; the visited set
  // ends a chain that loops.
  std::string resources;
  std::set<int> visited;
  for (int number = page_objects[static_cast<size_t>(page_index)];
       number >= 1 && visited.insert(number).second;) {
    const ZelIndirectObject node = get_object(number);
    const int ref = get_ref_value(node.dict_text, "/Resources");
    if (ref >= 1) resources = get_object(ref).dict_text;
    if (resources.empty()) extract_dict_after_key(node.dict_text, "/Resources", resources);
    if (!resources.empty()) break;
    number = get_ref_value(node.dict_text, "/Parent");
  }
  if (!resources.empty()) load_resource_color_spaces(*this, resources, spaces);
  return spaces;
}

}  // namespace ZelExtract
