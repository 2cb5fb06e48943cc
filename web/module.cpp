// The browser module: the filter linked in and reached only through the
// table VwGetRtns fills, documents read from the bytes the page was given,
// and what the page calls, bound with embind. viewer.mjs wraps it.
#include <emscripten/bind.h>
#include <emscripten/em_asm.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <streambuf>
#include <vector>

#include "host/forensics/identification.h"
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
val bytesOut(const char* bytes, size_t size) {
  val view(emscripten::typed_memory_view(size, reinterpret_cast<const unsigned char*>(bytes)));
  return val::global("Uint8Array").new_(view);
}

// What is written, handed to a JS function in parts of at most kPart bytes:
// a rendering of any size never stands whole in the module's memory.
class PartsBuffer : public std::streambuf {
 public:
  explicit PartsBuffer(val take) : take_(std::move(take)), part_(kPart) {
    setp(part_.data(), part_.data() + part_.size());
  }
  void finish() { handOn(); }

 protected:
  int overflow(int ch) override {
    handOn();
    if (ch != traits_type::eof()) {
      *pptr() = static_cast<char>(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override {
    handOn();
    return 0;
  }

 private:
  static constexpr size_t kPart = size_t{1} << 20;
  void handOn() {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    if (n > 0) take_(bytesOut(pbase(), n));
    setp(part_.data(), part_.data() + part_.size());
  }
  val take_;
  std::vector<char> part_;
};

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

// What the structure says of the bytes: {verdict ("document", "damaged",
// "not_wordmarc"), name (in words), evidence, offset}.
val identificationOf(const wmhost::Identification& id) {
  val result = val::object();
  result.set("verdict", std::string(wmhost::verdictKey(id.verdict)));
  result.set("name", std::string(wmhost::verdictName(id.verdict)));
  result.set("evidence", id.evidence);
  result.set("offset", static_cast<double>(id.offset));
  return result;
}

val identification(uintptr_t address, size_t size) {
  return identificationOf(wmhost::identify(std::span(reinterpret_cast<const uint8_t*>(address), size)));
}

// The whole document in a format, as wmview writes it, handed to
// take(Uint8Array) part by part; "" or the error.
std::string render(const std::string& bytes, const std::string& formatName, const std::string& name,
                   val take) {
  const auto format = formatNamed(formatName);
  if (!format) return "no format named " + formatName;
  wmhost::RenderRequest request;
  request.format = *format;
  request.name = name;
  PartsBuffer parts(std::move(take));
  std::ostream out(&parts);
  const std::string error = wmhost::renderDocument(
      filter(), wmhost::DocumentSource::memory(bytes.data(), bytes.size()), request, out);
  parts.finish();
  return error;
}

// Running out of memory stops the module (it cannot go on sound); the page
// is told why, so that it says so and makes a fresh module.
void outOfMemory() {
  EM_ASM({ Module.outOfMemory = true; });
  std::abort();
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

// The next viewer's document: the page writes its bytes straight in and the
// viewer takes them over, so a document stands in the module's memory once.
std::string& incoming() {
  static std::string bytes;
  return bytes;
}

// Room for `size` bytes of the next viewer's document; where they go.
uintptr_t documentRoom(size_t size) {
  incoming() = std::string();
  incoming().resize(size);
  return reinterpret_cast<uintptr_t>(incoming().data());
}

class Viewer {
 public:
  // Takes the bytes written at documentRoom().
  Viewer(uint32_t linesPerPage, bool force) {
    std::string bytes = std::move(incoming());
    incoming() = std::string();
    doc_ = wmweb::PagedDocument::open(filter(), std::move(bytes), linesPerPage == 0 ? 1 : linesPerPage,
                                      error_, force);
  }
  val identification() const { return doc_ ? identificationOf(doc_->identification()) : val::null(); }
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
  // The texts of pages k to k+n-1 (fewer at the end, and at most
  // kMostPageTexts, so that what one call builds stays bounded), an array.
  val pageTexts(uint32_t k, uint32_t n) {
    constexpr uint32_t kMostPageTexts = 256;
    val result = val::array();
    if (!doc_) return result;
    for (const std::string& text : doc_->pageTexts(k, std::min(n, kMostPageTexts)))
      result.call<void>("push", text);
    return result;
  }
  // {first, count, skip, cut}: the chunks page k shows, the cells of the
  // first that pages before it show, and the cells of the last that it shows
  // (null: all the rest).
  val pageChunks(uint32_t k) {
    val result = val::object();
    if (!doc_ || !doc_->reach(k)) return val::null();
    result.set("first", static_cast<double>(doc_->firstChunk(k)));
    result.set("count", static_cast<double>(doc_->chunkCount(k)));
    result.set("skip", static_cast<double>(doc_->skip(k)));
    const uint64_t cut = doc_->cut(k);
    result.set("cut", cut == wmweb::PagedDocument::kWholeChunk ? val::null() : val(static_cast<double>(cut)));
    return result;
  }
  std::string renderAll(const std::string& formatName, const std::string& name, val take) {
    if (!doc_) return "no document";
    return render(doc_->bytes(), formatName, name, std::move(take));
  }

 private:
  std::unique_ptr<wmweb::PagedDocument> doc_;
  std::string error_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(wmfilter_web) {
  std::set_new_handler(outOfMemory);
  emscripten::function("identification", &identification);
  emscripten::function("documentRoom", &documentRoom);
  emscripten::function("htmlFrame", &htmlFrame);
  emscripten::function("report", &report);
  emscripten::class_<Viewer>("Viewer")
      .constructor<uint32_t, bool>()
      .function("error", &Viewer::error)
      .function("ok", &Viewer::ok)
      .function("identification", &Viewer::identification)
      .function("pageCount", &Viewer::pageCount)
      .function("knownPages", &Viewer::knownPages)
      .function("reach", &Viewer::reach)
      .function("readAhead", &Viewer::readAhead)
      .function("truncated", &Viewer::truncated)
      .function("page", &Viewer::page)
      .function("pageText", &Viewer::pageText)
      .function("pageTexts", &Viewer::pageTexts)
      .function("pageChunks", &Viewer::pageChunks)
      .function("renderAll", &Viewer::renderAll);
}
