/*
 * Merges the XML events of successive generators into one document, so that a style defined alike
 * in several streams ends up under a single name. Each nextStream call replaces the handler, which
 * sorts events by depth into the splicer's strings and hands a finished style to the store. The
 * store keeps definitions on disk and answers with names, into which the handler translates those
 * it meets in the body. Callers read these before asking for the next stream, and write the result
 * after the last one. A temporary file's failure while collecting is reported only then.
 */
#include "host/render/odf/odf_splice.h"

#include <unistd.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "host/render/renderer.h"

namespace wmhost {
namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGString;

constexpr size_t kBodyBatch = size_t{1} << 16;

// A missing attribute and an empty one both come back as "".
std::string attribute(const RVNGPropertyList& attributes, const char* key) {
  const librevenge::RVNGProperty* p = attributes[key];
  return p != nullptr ? std::string(p->getStr().cstr()) : std::string();
}

}  // namespace

// The loop's ++s steps over the special just replaced, and the return at the terminator comes
// before it. For a<b the passes append "a" and "&lt;", then "b". The default case can only be a
// quote, since strcspn stops at one only for attributes.
void XmlText::escape(std::string& out, const char* s, bool attribute) {
  // A run of plain characters at a time.
  for (const char* specials = attribute ? "<>&\"" : "<>&";; ++s) {
    const size_t plain = std::strcspn(s, specials);
    out.append(s, plain);
    s += plain;
    switch (*s) {
      case '\0': return;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += "&quot;";
    }
  }
}

// A start tag's '>' is held back until it is known whether anything follows inside the element;
// whatever writes content has to come through here first.
void XmlText::closeStartTag(std::string& out) {
  if (startOpen_) out += '>';
  startOpen_ = false;
}

void XmlText::start(std::string& out, const char* name, const RVNGPropertyList& attributes) {
  closeStartTag(out);
  out += '<';
  out += name;
  RVNGPropertyList::Iter i(attributes);
  std::string value;
  for (i.rewind(); i.next();) {
    // The generator's own notes, never attributes.
    if (std::strncmp(i.key(), "librevenge:", 11) == 0 || i() == nullptr) continue;
    // A copy, so that the filter can change the value without touching the generator's list.
    value = i()->getStr().cstr();
    if (filter_ != nullptr && !filter_(context_, i.key(), value)) continue;
    out += ' ';
    out += i.key();
    out += "=\"";
    escape(out, value.c_str(), true);
    out += '"';
  }
  startOpen_ = true;
}

void XmlText::end(std::string& out, const char* name) {
  // Still open means nothing was written since start(), so the element is empty and closes itself.
  if (startOpen_) {
    out += "/>";
    startOpen_ = false;
    return;
  }
  out += "</";
  out += name;
  out += '>';
}

// Empty text still closes a pending start tag, which the splicer's handler relies on.
void XmlText::characters(std::string& out, const char* text) {
  closeStartTag(out);
  escape(out, text, false);
}

// Routes one stream's events by where they stand: depth 1 is the root,
// depth 2 its parts (metadata, fonts, styles, automatic styles, body).
class OdfSplicer::Handler : public OdfDocumentHandler {
 public:
  Handler(OdfSplicer& s, bool first) : s_(s), first_(first) {
    styleText_.setAttributeFilter(&Handler::styleAttribute, this);
  }

  void startDocument() override {
    if (first_) s_.head_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  }
  void endDocument() override {}

  void startElement(const char* name, const RVNGPropertyList& attributes) override {
    ++depth_;
    if (depth_ <= 2) {
      if (depth_ == 2 && std::strcmp(name, "office:automatic-styles") == 0) {
        part_ = Part::Styles;
      } else if (depth_ == 2 && std::strcmp(name, "office:body") == 0) {
        part_ = Part::Body;
      } else {
        part_ = Part::Other;
        // The root and the parts stay open elements: text of different
        // destinations follows them.
        if (first_) {
          std::string& out = afterStyles_ ? s_.middle_ : s_.head_;
          plain_.start(out, name, attributes);
          // The empty text forces the '>' out now. Left pending, it would land in whichever string
          // is written next, or the tag would never be closed, as endElement writes these end tags
          // by hand.
          plain_.characters(out, "");
        }
      }
      return;
    }
    if (part_ == Part::Styles) {
      if (depth_ == 3) {
        // Null drops the element with everything nested in it, as happens to the page layouts of
        // later streams.
        target_ = nullptr;
        if (std::strcmp(name, "style:page-layout") == 0) {
          if (first_) target_ = &s_.pageStyles_;
        } else {
          s_.style_.clear();
          s_.styleName_ = attribute(attributes, "style:name");
          s_.styleTag_ = name;
          // Name and family run together, as in "style:styleparagraph"; styleDone looks only at
          // how this ends.
          s_.styleTag_ += attribute(attributes, "style:family");
          target_ = &s_.style_;
        }
      }
      if (target_ != nullptr) styleText_.start(*target_, name, attributes);
    } else if (part_ == Part::Body) {
      if (std::strcmp(name, "text:p") == 0 || std::strcmp(name, "text:span") == 0) {
        std::string local = attribute(attributes, "text:style-name");
        auto it = s_.localName_.find(local);
        // A name with no entry is not one of this stream's automatic styles and stays as it is.
        // The lookup needs the automatic styles to have come before the body.
        s_.bodyStyleNames_.push_back(it != s_.localName_.end() ? it->second : std::move(local));
      }
    } else if (first_) {
      plain_.start(afterStyles_ ? s_.middle_ : s_.head_, name, attributes);
    }
  }

  void endElement(const char* name) override {
    // The depth of the element that is ending, matching what startElement saw for it.
    const int depth = depth_--;
    if (depth <= 2) {
      if (depth == 2 && part_ == Part::Styles) afterStyles_ = true;
      if (first_ && part_ == Part::Other) {
        // The root's end tag has to wait in tail_, because the styles and the body are written
        // before it.
        std::string& out = depth == 1 ? s_.tail_ : afterStyles_ ? s_.middle_ : s_.head_;
        out += "</";
        out += name;
        out += '>';
      }
      part_ = Part::Other;
      return;
    }
    if (part_ == Part::Styles) {
      if (target_ != nullptr) styleText_.end(*target_, name);
      // Children of a style end at greater depths, so the definition is complete only here; page
      // layouts go to another string and get no new name.
      if (depth == 3 && target_ == &s_.style_) s_.styleDone();
    } else if (part_ == Part::Body) {
      // What the renderer writes itself.
    } else if (first_) {
      plain_.end(afterStyles_ ? s_.middle_ : s_.head_, name);
    }
  }

  void characters(const RVNGString& text) override {
    if (part_ == Part::Styles) {
      if (target_ != nullptr) styleText_.characters(*target_, text.cstr());
    } else if (part_ == Part::Body) {
      // What the renderer writes itself.
    } else if (first_) {
      plain_.characters(afterStyles_ ? s_.middle_ : s_.head_, text.cstr());
    }
  }

 private:
  // A style is known by its definition without its name; only the first
  // stream's first paragraph starts the page.
  static bool styleAttribute(void* context, const char* key, std::string&) {
    const auto* h = static_cast<Handler*>(context);
    // Page layouts are copied whole, names included, since other styles refer to them by name.
    if (h->target_ != &h->s_.style_) return true;
    if (std::strcmp(key, "style:name") == 0) return false;
    return h->first_ || std::strcmp(key, "style:master-page-name") != 0;
  }

  enum class Part { Other, Styles, Body };
  OdfSplicer& s_;
  bool first_;
  int depth_ = 0;
  Part part_ = Part::Other;
  bool afterStyles_ = false;
  std::string* target_ = nullptr;
  XmlText plain_, styleText_;
};

// Definitions without their names, each kept once, found again by hash.
class OdfSplicer::StyleStore {
 public:
  StyleStore() : file_(std::tmpfile()) {}
  ~StyleStore() {
    if (file_ != nullptr) std::fclose(file_);
  }
  StyleStore(const StyleStore&) = delete;
  StyleStore& operator=(const StyleStore&) = delete;

  // The name of `definition` (its kind first), given it if new; "" when the
  // temporary file failed.
  std::string nameOf(const std::string& definition, char prefix) {
    if (file_ == nullptr) return {};
    // Holds indexes into entries_, not texts, so memory does not grow with the length of the
    // definitions.
    std::vector<size_t>& same = byHash_[std::hash<std::string>()(definition)];
    // Different definitions can share a hash, so the text itself is compared, and read from disk
    // only when the lengths agree.
    for (size_t i : same)
      if (entries_[i].length == definition.size() && readBack(entries_[i]) == definition)
        return entries_[i].name;
    // Each prefix counts by itself from 0: two paragraph styles and a text style become P0, P1 and
    // T0.
    Entry e{end_, definition.size(), prefix + std::to_string(counts_[static_cast<unsigned char>(prefix)]++)};
    if (pwrite(fileno(file_), definition.data(), definition.size(), static_cast<off_t>(end_)) !=
        static_cast<ssize_t>(definition.size())) {
      std::fclose(file_);
      // Null marks the store as failed for good: later calls answer "", failed() is true, and the
      // destructor does not close the file again.
      file_ = nullptr;
      return {};
    }
    end_ += definition.size();
    same.push_back(entries_.size());
    entries_.push_back(e);
    return e.name;
  }

  // Each definition in the order first met, with its name put back after
  // the element's name; false when the file failed.
  bool write(const std::function<bool(const char*, size_t)>& out) {
    if (file_ == nullptr) return false;
    for (const Entry& e : entries_) {
      const std::string d = readBack(e);
      // readBack answers an empty string on failure, which never matches, as a definition holds at
      // least its tag.
      if (d.size() != e.length) return false;
      // The end of the element's name: in "<style:style style:family=..." that is index 12, and
      // the name attribute goes in there. The slash and '>' cover an element without attributes.
      const size_t nameAt = d.find_first_of(" />");
      const std::string name = " style:name=\"" + e.name + "\"";
      if (!out(d.data(), nameAt) || !out(name.data(), name.size()) ||
          !out(d.data() + nameAt, d.size() - nameAt))
        return false;
    }
    return true;
  }

  bool failed() const { return file_ == nullptr; }

 private:
  struct Entry {
    uint64_t offset;
    size_t length;
    std::string name;
  };

  std::string readBack(const Entry& e) const {
    std::string d(e.length, '\0');
    if (pread(fileno(file_), d.data(), e.length, static_cast<off_t>(e.offset)) !=
        static_cast<ssize_t>(e.length))
      return {};
    return d;
  }

  std::FILE* file_;
  uint64_t end_ = 0;
  std::vector<Entry> entries_;
  std::unordered_map<size_t, std::vector<size_t>> byHash_;
  unsigned counts_[256] = {};
};

OdfSplicer::OdfSplicer(OdfDeflater* bodyDeflater)
    : styles_(std::make_unique<StyleStore>()), bodyDeflater_(bodyDeflater) {}

OdfSplicer::~OdfSplicer() {
  if (bodyFile_ != nullptr) std::fclose(bodyFile_);
}

// Destroys the previous handler and clears the names it gathered, so the earlier generator must be
// finished and bodyStyleNames() used by now.
OdfDocumentHandler& OdfSplicer::nextStream() {
  localName_.clear();
  bodyStyleNames_.clear();
  handler_ = std::make_unique<Handler>(*this, streams_++ == 0);
  return *handler_;
}

void OdfSplicer::styleDone() {
  // The element's name and family are in the definition's text.
  const char prefix = styleTag_.ends_with("paragraph") ? 'P' : styleTag_.ends_with("text") ? 'T' : 'X';
  // Two streams may both call different styles P1, so this map holds for one stream only. A failed
  // store gives "" here, and writeHead reports it.
  localName_[styleName_] = styles_->nameOf(style_, prefix);
}

void OdfSplicer::addBody(const char* data, size_t size) {
  body_.append(data, size);
  if (body_.size() >= kBodyBatch) flushBody();
}

// The batch is emptied even when writing fails, so memory stays bounded; bodyFailed_ keeps the
// failure for writeHead.
void OdfSplicer::flushBody() {
  if (body_.empty()) return;
  if (bodyDeflater_ != nullptr) {
    bodyDeflater_->write(body_.data(), body_.size());
    body_.clear();
    return;
  }
  if (bodyFile_ == nullptr && !bodyFailed_) {
    bodyFile_ = std::tmpfile();  // unnamed: nothing is left behind
    bodyFailed_ = bodyFile_ == nullptr;
  }
  if (bodyFile_ != nullptr && std::fwrite(body_.data(), 1, body_.size(), bodyFile_) != body_.size())
    bodyFailed_ = true;
  body_.clear();
}

std::string OdfSplicer::writeHead(const std::function<bool(const char*, size_t)>& write) {
  // Comes before the check so that a failure in the last batch is noticed, and so that a body
  // deflater has all its bytes before the caller finishes it.
  flushBody();
  if (bodyFailed_ || styles_->failed()) return "cannot keep the document's text in a temporary file";
  const auto put = [&write](const std::string& s) { return write(s.data(), s.size()); };
  // Stops at the first write that fails. The order is the document's own: styles stand before the
  // body that names them.
  const bool ok = put(head_) && put("<office:automatic-styles>") && put(pageStyles_) &&
                  styles_->write(write) && put("</office:automatic-styles>") && put(middle_) &&
                  put("<office:body><office:text>");
  return ok ? std::string() : std::string(kCannotWriteOutput);
}

std::string OdfSplicer::writeTail(const std::function<bool(const char*, size_t)>& write) {
  const auto put = [&write](const std::string& s) { return write(s.data(), s.size()); };
  return put("</office:text></office:body>") && put(tail_) ? std::string() : std::string(kCannotWriteOutput);
}

std::string OdfSplicer::writeTo(const std::function<bool(const char*, size_t)>& write) {
  if (std::string e = writeHead(write); !e.empty()) return e;
  bool ok = true;
  if (bodyFile_ != nullptr) {
    // Going from writing to reading on one stream needs a reposition, which also flushes what is
    // still buffered.
    std::rewind(bodyFile_);
    char block[kBodyBatch];
    size_t n;
    while (ok && (n = std::fread(block, 1, sizeof block, bodyFile_)) > 0) ok = write(block, n);
    if (std::ferror(bodyFile_)) return "cannot read back the document's text from its temporary file";
    // Copied out: its disk space goes back at once.
    std::fclose(bodyFile_);
    // Keeps the destructor from closing the file a second time.
    bodyFile_ = nullptr;
  }
  return ok ? writeTail(write) : std::string(kCannotWriteOutput);
}

}  // namespace wmhost
