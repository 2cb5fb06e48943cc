// The body of one stretch of paragraphs as OpenDocument XML, written by the
// renderer itself: the generator is given only the paragraphs and spans that
// make its styles, since it would keep every element of the body as an
// object of its own until its document ends. A style's name is known once
// the generator has written its styles, when the stretch ends, so the body
// holds a numbered slot for each name until it is written out. Empty
// elements close themselves, as the splicer's XML text writes them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace wmhost {

class OdfBody {
 public:
  void openParagraph(size_t slot) { open("<text:p text:style-name=\"", slot); }
  void closeParagraph() { close("</text:p>"); }
  void openSpan(size_t slot) { open("<text:span text:style-name=\"", slot); }
  void closeSpan() { close("</text:span>"); }
  // UTF-8 text, escaped here.
  void text(const std::string& utf8);
  void tab() { add("<text:tab/>"); }
  void space() { add("<text:s/>"); }
  void lineBreak() { add("<text:line-break/>"); }

  // The stretch through `write`, each slot as `names[slot]`, and the body
  // emptied for the next stretch.
  void writeTo(const std::vector<std::string>& names, const std::function<void(const char*, size_t)>& write);

 private:
  void open(const char* start, size_t slot);
  void close(const char* end);
  void add(const char* element);
  void endStartTag() {
    if (startOpen_) xml_ += '>';
    startOpen_ = false;
  }

  struct Slot {
    size_t at;  // where in the XML the name goes
    size_t slot;
  };
  std::string xml_;
  std::vector<Slot> slots_;
  bool startOpen_ = false;
};

}  // namespace wmhost
