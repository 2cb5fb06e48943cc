// The paragraph or span styles one generator has been given, each once, so
// that a paragraph or span names its style by id. Given a whole property
// list, the generator copies it and spells it out to find its style again,
// tab stops and all, for every paragraph and span; given an id, it looks up
// the name it made the first time. Two lists are one style when librevenge
// spells them alike, as the generator tells them apart itself, so it makes
// the same styles in the same order as it would from the lists.
#pragma once

#include <librevenge/librevenge.h>

#include <cstddef>
#include <libodfgen/libodfgen.hxx>
#include <string>
#include <unordered_map>
#include <vector>

namespace wmhost {

class OdfStyleIds {
 public:
  enum class Kind { Paragraph, Span };
  explicit OdfStyleIds(Kind kind) : kind_(kind) {}

  // The index of the style of `properties` in `generator`, defined there
  // when the generator has not had it yet; `spelled` is their
  // getPropString(), where the caller has it already.
  size_t of(const librevenge::RVNGPropertyList& properties, OdtGenerator& generator) {
    return of(properties, properties.getPropString().cstr(), generator);
  }
  size_t of(const librevenge::RVNGPropertyList& properties, const std::string& spelled,
            OdtGenerator& generator);
  // The property list that opens a paragraph or span in the style at `index`.
  const librevenge::RVNGPropertyList& opener(size_t index) const { return openers_[index]; }
  // For the next generator, which knows no styles yet.
  void clear();

 private:
  Kind kind_;
  std::unordered_map<std::string, size_t> byText_;
  std::vector<librevenge::RVNGPropertyList> openers_;
};

}  // namespace wmhost
