// The browser module: the filter linked in and reached only through the
// table VwGetRtns fills, documents read from the bytes the page was given,
// and what the page calls, bound with embind. viewer.mjs wraps it.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/session/document_job.h"
#include "host/session/loader.h"
#include "host/sources/document_source.h"
#include "web/document_report.h"
#include "web/paged_document.h"

namespace {

using emscripten::val;

const wmhost::FilterLibrary& filter() {
  static const std::unique_ptr<wmhost::FilterLibrary> lib = [] {
    std::string error;
    auto bound =
        wmhost::FilterLibrary::bind("the linked-in filter", VwGetRtns, VwGetInfo, VwWmOverlayId, error);
    if (!bound) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return bound;
  }();
  return *lib;
}

// Bytes handed to the page as a Uint8Array of its own (a copy: the module's
// memory may move when it grows).
val bytesOut(const std::string& bytes) {
  val view(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
  return val::global("Uint8Array").new_(view);
}

std::optional<wmhost::Format> formatNamed(const std::string& name) {
  // The page's names for what it downloads, and wmview's own names.
  if (name == "txt") return wmhost::Format::Text;
  return wmhost::parseFormat(name);
}

// The page hands a document over as bytes it copied into the module's memory
// (`size` bytes at `address`), which it frees after the call.
wmhost::DocumentSource sourceAt(uintptr_t address, size_t size) {
  return wmhost::DocumentSource::memory(reinterpret_cast<const void*>(address), size);
}

// 1 for a WordMARC document, 0 for any other bytes.
bool identify(uintptr_t address, size_t size) {
  bool isWordMarc = false;
  wmhost::identifyDocument(filter(), sourceAt(address, size), isWordMarc);
  return isWordMarc;
}

// The whole document in a format, as wmview writes it: {bytes}, or {error}.
val render(const std::string& bytes, const std::string& formatName, const std::string& name) {
  val result = val::object();
  const auto format = formatNamed(formatName);
  if (!format) {
    result.set("error", "no format named " + formatName);
    return result;
  }
  wmhost::RenderRequest request;
  request.format = *format;
  request.name = name;
  std::ostringstream out;
  const std::string error = wmhost::renderDocument(
      filter(), wmhost::DocumentSource::memory(bytes.data(), bytes.size()), request, out);
  if (!error.empty()) {
    result.set("error", error);
    return result;
  }
  result.set("bytes", bytesOut(std::move(out).str()));
  return result;
}

// The head and foot of an HTML document around no paragraphs: the page takes
// its style from them, so it shows documents as wmview -f html does.
std::string htmlFrame() {
  std::ostringstream out;
  auto renderer = wmhost::makeRenderer(wmhost::Format::Html, out, wmhost::RenderStyle{});
  renderer->begin(wmhost::DocumentInfo{});
  renderer->end();
  return std::move(out).str();
}

std::string report(uintptr_t address, size_t size) {
  return wmweb::reportDocument(filter(), sourceAt(address, size));
}

class Viewer {
 public:
  Viewer(uintptr_t address, size_t size, uint32_t linesPerPage) {
    std::string bytes(reinterpret_cast<const char*>(address), size);
    doc_ =
        wmweb::PagedDocument::open(filter(), std::move(bytes), linesPerPage == 0 ? 1 : linesPerPage, error_);
  }
  const std::string& error() const { return error_; }
  bool ok() const { return doc_ != nullptr; }

  // -1 until reading ahead has reached the end of the data.
  int32_t pageCount() const {
    return doc_ && doc_->complete() ? static_cast<int32_t>(doc_->knownPages()) : -1;
  }
  int32_t knownPages() const { return doc_ ? static_cast<int32_t>(doc_->knownPages()) : 0; }
  bool reach(uint32_t k) { return doc_ && doc_->reach(k); }
  bool readAhead(uint32_t chunks) { return doc_ && doc_->readAhead(chunks); }
  bool truncated() const { return doc_ && doc_->truncated(); }

  // Page k's paragraphs as HTML; "" past the last page.
  std::string page(uint32_t k) { return doc_ ? doc_->pageHtml(k) : std::string(); }
  std::string pageText(uint32_t k) { return doc_ ? doc_->pageText(k) : std::string(); }
  // {first, count}: the chunks page k shows.
  val pageChunks(uint32_t k) {
    val result = val::object();
    if (!doc_ || !doc_->reach(k)) return val::null();
    result.set("first", static_cast<double>(doc_->firstChunk(k)));
    result.set("count", static_cast<double>(doc_->chunkCount(k)));
    return result;
  }
  val renderAll(const std::string& formatName, const std::string& name) {
    if (!doc_) return val::null();
    return render(doc_->bytes(), formatName, name);
  }

 private:
  std::unique_ptr<wmweb::PagedDocument> doc_;
  std::string error_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(wmfilter_web) {
  emscripten::function("identify", &identify);
  emscripten::function("htmlFrame", &htmlFrame);
  emscripten::function("report", &report);
  emscripten::class_<Viewer>("Viewer")
      .constructor<uintptr_t, size_t, uint32_t>()
      .function("error", &Viewer::error)
      .function("ok", &Viewer::ok)
      .function("pageCount", &Viewer::pageCount)
      .function("knownPages", &Viewer::knownPages)
      .function("reach", &Viewer::reach)
      .function("readAhead", &Viewer::readAhead)
      .function("truncated", &Viewer::truncated)
      .function("page", &Viewer::page)
      .function("pageText", &Viewer::pageText)
      .function("pageChunks", &Viewer::pageChunks)
      .function("renderAll", &Viewer::renderAll);
}
