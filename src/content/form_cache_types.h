// The types of the document's form XObject caches. The caches are members
// of the document (object layer) but hold records of the content layer, so
// the record is only declared here; src/content/form_xobject.h defines it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZelExtract {

struct ZelFormXObject;

// Resource name (after the slash, as written) to form XObject.
using ZelFormXObjectMap = std::unordered_map<std::string, ZelFormXObject>;
// Forms maps are handed out shared and never change once built.
using ZelFormXObjectMapPtr = std::shared_ptr<const ZelFormXObjectMap>;
// A form's decoded content, shared by every record of the same form object.
using ZelFormContentPtr = std::shared_ptr<const std::vector<uint8_t>>;

}  // namespace ZelExtract
