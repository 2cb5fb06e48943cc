// One OpenDocument XML stream made of the streams of several generators, each
// of which made the styles of a stretch of the document's paragraphs: the
// generator keeps all it is given until its document ends, so the renderer
// gives each one a bounded stretch and this joins them. The first stream
// gives the root, the metadata, the fonts, the common styles and the page;
// every stream adds its automatic styles (the same definition twice is kept
// once, under one name). A stream's body holds only the paragraphs and spans
// that made its styles: their names, in order, are what the renderer needs
// to write the stretch's body itself (OdfBody), which waits in a temporary
// file.
#pragma once

#include <cstdio>
#include <functional>
#include <libodfgen/libodfgen.hxx>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/render/odf/odf_deflate.h"

namespace wmhost {

// XML text of the generator's events, with self-closing empty elements.
class XmlText {
 public:
  void start(std::string& out, const char* name, const librevenge::RVNGPropertyList& attributes);
  void end(std::string& out, const char* name);
  void characters(std::string& out, const char* text);
  // `s` as XML text, or as an attribute's value.
  static void escape(std::string& out, const char* s, bool attribute);
  // Sees each attribute's value before it is written, may change it, and
  // answers false to leave the attribute out.
  void setAttributeFilter(bool (*filter)(void* context, const char* key, std::string& value), void* context) {
    filter_ = filter;
    context_ = context;
  }

 private:
  void closeStartTag(std::string& out);
  bool startOpen_ = false;
  bool (*filter_)(void*, const char*, std::string&) = nullptr;
  void* context_ = nullptr;
};

class OdfSplicer {
 public:
  // The body is kept in a temporary file, or given to `bodyDeflater` as it
  // comes, for a package.
  explicit OdfSplicer(OdfDeflater* bodyDeflater = nullptr);
  ~OdfSplicer();
  OdfSplicer(const OdfSplicer&) = delete;
  OdfSplicer& operator=(const OdfSplicer&) = delete;

  // The handler for the next generator's stream.
  OdfDocumentHandler& nextStream();
  // The style names of the paragraphs and spans in the body of the stream
  // that last ended, in order.
  const std::vector<std::string>& bodyStyleNames() const { return bodyStyleNames_; }
  // The next bytes of the document's body.
  void addBody(const char* data, size_t size);
  // The whole stream, once, after the last generator ended, through `write`
  // (false when it could not); "" or the reason.
  std::string writeTo(const std::function<bool(const char*, size_t)>& write);
  // Or, where the body was deflated as it came, what comes before it and,
  // once the body deflater has the rest, what comes after.
  std::string writeHead(const std::function<bool(const char*, size_t)>& write);
  std::string writeTail(const std::function<bool(const char*, size_t)>& write);

 private:
  class Handler;
  friend class Handler;
  void styleDone();
  void flushBody();

  std::unique_ptr<Handler> handler_;
  size_t streams_ = 0;
  // From the first stream: everything before the automatic styles, and
  // between them and the body; the root's end.
  std::string head_, middle_, tail_;
  std::string pageStyles_;  // the first stream's page layouts
  // Every distinct automatic style, in an unnamed temporary file: a
  // document can have a layout for each paragraph.
  class StyleStore;
  std::unique_ptr<StyleStore> styles_;
  std::map<std::string, std::string> localName_;  // this stream's name -> name
  std::string style_, styleName_, styleTag_;
  std::vector<std::string> bodyStyleNames_;
  std::string body_;
  OdfDeflater* bodyDeflater_;
  std::FILE* bodyFile_ = nullptr;
  bool bodyFailed_ = false;
};

}  // namespace wmhost
