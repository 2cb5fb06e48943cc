#include "web/paged_document.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "host/forensics/truncation.h"
#include "host/model/document_model.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/sources/document_source.h"

namespace wmweb {
namespace {

using wmhost::ChunkEnd;
using wmhost::OutputSink;

// Columns of a line at the default margins: a chunk's characters become
// lines of this width, to tell when a page holds about a screen.
constexpr uint64_t kColumnsPerLine = 64;

// Counts a chunk's cells (a character or a special each) and hands `out`
// only the characters and specials of cells from..to-1, with every other
// call (the attributes and layout in force, the break) as it comes: what a
// page shows of a chunk. Where a page begins inside the chunk (at a cell of
// `starts`), `pageBegins` is called before that cell. With no `out` it only
// measures.
class CellWindow : public OutputSink {
 public:
  explicit CellWindow(OutputSink* out = nullptr, std::function<void()> pageBegins = {})
      : out_(out), pageBegins_(std::move(pageBegins)) {}
  // Before each chunk: the cells of it to hand on, and the cells (in order)
  // at which pages begin.
  void start(uint64_t from, uint64_t to, std::vector<uint64_t> starts = {}) {
    from_ = from;
    to_ = to;
    starts_ = std::move(starts);
    nextStart_ = 0;
    cells = 0;
  }
  uint64_t lines() const { return 1 + cells / kColumnsPerLine; }

  void onCall(const wmhost::Call& call) override {
    if (call.routine == VW_SO_CHAR || call.routine == VW_SO_SPECIAL) {
      beginPagesDue();
      if (out_ != nullptr && inside()) out_->onCall(call);
      ++cells;
    } else if (out_ != nullptr) {
      out_->onCall(call);
    }
  }
  void onChar(int32_t ch) override {
    beginPagesDue();
    if (out_ != nullptr && inside()) out_->onChar(ch);
    ++cells;
  }
  void onChars(const unsigned char* bytes, size_t count) override {
    if (out_ == nullptr) {
      cells += count;
      return;
    }
    // In runs that no page start splits.
    while (count > 0) {
      beginPagesDue();
      const uint64_t begin = cells;
      const uint64_t end =
          std::min(begin + count, nextStart_ < starts_.size() ? starts_[nextStart_] : UINT64_MAX);
      const uint64_t lo = std::max(begin, from_);
      const uint64_t hi = std::min(end, to_);
      if (lo < hi) out_->onChars(bytes + (lo - begin), static_cast<size_t>(hi - lo));
      bytes += end - begin;
      count -= static_cast<size_t>(end - begin);
      cells = end;
    }
  }

  uint64_t cells = 0;

 private:
  bool inside() const { return cells >= from_ && cells < to_; }
  void beginPagesDue() {
    for (; nextStart_ < starts_.size() && starts_[nextStart_] <= cells; ++nextStart_) pageBegins_();
  }
  OutputSink* out_;
  std::function<void()> pageBegins_;
  uint64_t from_ = 0;
  uint64_t to_ = UINT64_MAX;
  std::vector<uint64_t> starts_;
  size_t nextStart_ = 0;
};

// The text of what is read, as the page shows it, into `out` (which may
// change between calls).
class TextCollector : public OutputSink {
 public:
  std::string* out = nullptr;
  void onChars(const unsigned char* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) wmhost::appendDocumentChar(*out, bytes[i], true);
  }
  void onSpecial(int32_t code, int32_t) override {
    if (code == VW_SPECIAL_TAB) {
      *out += ' ';
    } else if (const wmhost::SpecialStyle* s = wmhost::specialStyle(code);
               s != nullptr && s->text != nullptr) {
      *out += s->text;
    }
  }
  void onBreak(int32_t type, int32_t) override {
    if (type == VW_BREAK_PARAGRAPH) *out += '\n';
  }
};

}  // namespace

std::unique_ptr<PagedDocument> PagedDocument::open(const wmhost::FilterLibrary& lib, std::string bytes,
                                                   uint32_t linesPerPage, std::string& error, bool force) {
  std::unique_ptr<PagedDocument> doc(new PagedDocument(lib, std::move(bytes), linesPerPage));
  // The filter's open accepts bytes that merely hold a format record
  // somewhere; the structure decides what is a document.
  doc->identification_ =
      wmhost::identify(std::span(reinterpret_cast<const uint8_t*>(doc->bytes_.data()), doc->bytes_.size()));
  if (!force && doc->identification_.verdict == wmhost::Verdict::not_wordmarc) {
    error = "not a WordMARC document: " + doc->identification_.evidence;
    return nullptr;
  }
  doc->ahead_ = doc->newSession(error);
  if (!doc->ahead_) return nullptr;
  doc->ahead_->setStopAtParagraphs(true);
  return doc;
}

std::unique_ptr<wmhost::Session> PagedDocument::newSession(std::string& error) const {
  auto s = wmhost::Session::create(lib_, wmhost::DocumentSource::memory(bytes_.data(), bytes_.size()), error);
  if (!s) return nullptr;
  if (!s->open()) {
    error = "not a WordMARC document";
    return nullptr;
  }
  return s;
}

uint64_t PagedDocument::pageCells() const { return uint64_t{linesPerPage_} * kColumnsPerLine; }

bool PagedDocument::readOneAhead() {
  if (complete_) return false;
  const bool startsPage = pages_.empty() || linesOnLastPage_ >= linesPerPage_;
  // Every chunk may turn out longer than a page, and so start one.
  const wmhost::RestartPoint point = ahead_->takePoint();
  CellWindow measure;
  ahead_->setSink(&measure);
  const ChunkEnd end = ahead_->readChunk();
  ahead_->setSink(nullptr);
  const uint64_t chunk = chunksRead_++;
  // A last chunk with nothing in it (the end of the data after a paragraph
  // end) stays on the page before rather than make an empty page.
  const bool emptyTail = end == ChunkEnd::End && measure.cells == 0 && !pages_.empty();
  const uint64_t perPage = pageCells();
  if (measure.cells > perPage) {
    // On pages of its own, a page's worth of cells each.
    for (uint64_t skip = 0; skip < measure.cells; skip += perPage)
      pages_.push_back(PageStart{chunk, skip, point});
    linesOnLastPage_ = 1 + (measure.cells - pages_.back().skip) / kColumnsPerLine;
  } else {
    if (startsPage && !emptyTail) {
      pages_.push_back(PageStart{chunk, 0, point});
      linesOnLastPage_ = 0;
    }
    linesOnLastPage_ += measure.lines();
  }
  if (end == ChunkEnd::End) {
    complete_ = true;
    truncated_ =
        wmhost::findRecordCut(wmhost::DocumentSource::memory(bytes_.data(), bytes_.size())).has_value();
  }
  return true;
}

bool PagedDocument::reach(size_t k) {
  while (!complete_ && pages_.size() < k + 2) readOneAhead();
  return k < pages_.size();
}

bool PagedDocument::readAhead(uint64_t chunks) {
  for (uint64_t i = 0; i < chunks && readOneAhead(); ++i) {
  }
  return complete_;
}

uint64_t PagedDocument::chunkCount(size_t k) const {
  if (k + 1 >= pages_.size()) return chunksRead_ - pages_.at(k).firstChunk;
  const PageStart& next = pages_[k + 1];
  // A next page that starts inside its chunk leaves the chunk's start here.
  return next.firstChunk + (next.skip > 0 ? 1 : 0) - pages_[k].firstChunk;
}

uint64_t PagedDocument::cut(size_t k) const {
  return k + 1 < pages_.size() && pages_[k + 1].skip > 0 ? pages_[k + 1].skip : kWholeChunk;
}

bool PagedDocument::readPages(size_t k, size_t n, OutputSink& sink, const std::function<void()>& pageBegins) {
  if (n == 0 || !reach(k)) return false;
  if (!reach(k + n - 1)) n = pages_.size() - k;
  if (!pager_) {
    std::string error;
    pager_ = newSession(error);
    if (!pager_) return false;
    pager_->setStopAtParagraphs(true);
  }
  if (!pager_->restore(pages_[k].point)) return false;
  CellWindow window(&sink, pageBegins);
  pager_->setSink(&window);
  const size_t last = k + n - 1;
  const uint64_t first = pages_[k].firstChunk;
  const uint64_t count = pages_[last].firstChunk + chunkCount(last) - first;
  size_t page = k + 1;  // the next page to begin
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t chunk = first + i;
    for (; page <= last && pages_[page].firstChunk == chunk && pages_[page].skip == 0; ++page) pageBegins();
    std::vector<uint64_t> starts;
    for (; page <= last && pages_[page].firstChunk == chunk; ++page) starts.push_back(pages_[page].skip);
    window.start(i == 0 ? pages_[k].skip : 0, i + 1 == count ? cut(last) : kWholeChunk, std::move(starts));
    if (pager_->readChunk() == ChunkEnd::End) break;
  }
  pager_->setSink(nullptr);
  return true;
}

std::string PagedDocument::pageHtml(size_t k) {
  std::ostringstream out;
  if (!reach(k)) return {};
  // Its paragraphs only: the head and foot are what begin() and end() write.
  auto renderer = wmhost::makeHtmlRenderer(out);
  wmhost::DocumentBuilder builder(*renderer, pages_[k].firstChunk);
  if (!readPages(k, 1, builder, [] {})) return {};
  return std::move(out).str();
}

std::vector<std::string> PagedDocument::pageTexts(size_t k, size_t n) {
  std::vector<std::string> texts;
  if (n == 0 || !reach(k)) return texts;
  texts.reserve(std::min(n, pages_.size() - k));
  texts.emplace_back();
  TextCollector collector;
  collector.out = &texts.back();
  readPages(k, n, collector, [&] {
    texts.emplace_back();
    collector.out = &texts.back();
  });
  // A paragraph that goes on over the next page does not end here.
  const size_t last = k + texts.size() - 1;
  std::string& text = texts.back();
  if (cut(last) != kWholeChunk && !text.empty() && text.back() == '\n') text.pop_back();
  return texts;
}

std::string PagedDocument::pageText(size_t k) {
  std::vector<std::string> texts = pageTexts(k, 1);
  return texts.empty() ? std::string() : std::move(texts.front());
}

}  // namespace wmweb
