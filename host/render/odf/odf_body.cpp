/*
 * Grows the XML in one string while slots_ notes, in rising order, where each name belongs; a
 * start tag stays unfinished until content or its close decides between ">" and "/>".
 */
#include "host/render/odf/odf_body.h"

#include <cstring>

#include "host/render/odf/odf_splice.h"

namespace wmhost {

void OdfBody::open(const char* start, size_t slot) {
  endStartTag();
  xml_ += start;
  // Noted before the closing quote is added, so that writeTo puts the name inside the quotes.
  slots_.push_back({xml_.size(), slot});
  xml_ += '"';
  startOpen_ = true;
}

void OdfBody::close(const char* end) {
  if (startOpen_) {
    xml_ += "/>";
    startOpen_ = false;
  } else {
    xml_ += end;
  }
}

void OdfBody::add(const char* element) {
  endStartTag();
  xml_ += element;
}

void OdfBody::text(const std::string& utf8) {
  // Ending the start tag for nothing would keep an empty element from closing itself.
  if (utf8.empty()) return;
  endStartTag();
  XmlText::escape(xml_, utf8.c_str(), false);
}

void OdfBody::writeTo(const std::vector<std::string>& names,
                      const std::function<void(const char*, size_t)>& write) {
  size_t from = 0;
  for (const Slot& s : slots_) {
    write(xml_.data() + from, s.at - from);
    // A stream without the name is one whose styles could not be kept.
    if (s.slot < names.size()) write(names[s.slot].data(), names[s.slot].size());
    from = s.at;
  }
  write(xml_.data() + from, xml_.size() - from);
  xml_.clear();
  slots_.clear();
}

}  // namespace wmhost
