#include "host/render/odf/odf_style_ids.h"

namespace wmhost {

using librevenge::RVNGPropertyList;

size_t OdfStyleIds::of(const RVNGPropertyList& properties, const std::string& spelled,
                       OdtGenerator& generator) {
  auto [it, added] = byText_.try_emplace(spelled, openers_.size());
  if (!added) return it->second;
  const int id = static_cast<int>(it->second);
  const char* idKey = kind_ == Kind::Paragraph ? "librevenge:paragraph-id" : "librevenge:span-id";
  RVNGPropertyList definition(properties);
  definition.insert(idKey, id);
  if (kind_ == Kind::Paragraph) {
    // What the generator adds to a paragraph's own list outside tables; a
    // defined style takes the place of that list whole.
    definition.insert("style:parent-style-name", "Standard");
    generator.defineParagraphStyle(definition);
  } else {
    generator.defineCharacterStyle(definition);
  }
  RVNGPropertyList opener;
  opener.insert(idKey, id);
  openers_.push_back(opener);
  return it->second;
}

void OdfStyleIds::clear() {
  byText_.clear();
  openers_.clear();
}

}  // namespace wmhost
