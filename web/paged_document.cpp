#include "web/paged_document.h"

#include <sstream>

#include "host/model/document_model.h"
#include "host/render/presentation.h"
#include "host/render/renderer.h"
#include "host/session/truncation.h"
#include "host/sources/document_source.h"

namespace wmweb {
namespace {

using wmhost::ChunkEnd;
using wmhost::OutputSink;

// Columns of a line at the default margins: a chunk's characters become
// lines of this width, to tell when a page holds about a screen.
constexpr uint64_t kColumnsPerLine = 64;

// Measures a chunk read ahead: what it holds, not how it looks.
class ChunkMeasure : public OutputSink {
 public:
  void onChar(int32_t) override { ++characters; }
  void onChars(const unsigned char*, size_t count) override { characters += count; }
  void onSpecial(int32_t, int32_t) override { ++characters; }
  uint64_t lines() const { return 1 + characters / kColumnsPerLine; }
  uint64_t characters = 0;
};

// The text of what is read, as the page shows it.
class TextCollector : public OutputSink {
 public:
  explicit TextCollector(std::string& out) : out_(out) {}
  void onChars(const unsigned char* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) wmhost::appendDocumentChar(out_, bytes[i], true);
  }
  void onSpecial(int32_t code, int32_t) override {
    if (code == VW_SPECIAL_TAB) {
      out_ += ' ';
    } else if (const wmhost::SpecialStyle* s = wmhost::specialStyle(code);
               s != nullptr && s->text != nullptr) {
      out_ += s->text;
    }
  }
  void onBreak(int32_t type, int32_t) override {
    if (type == VW_BREAK_PARAGRAPH) out_ += '\n';
  }

 private:
  std::string& out_;
};

}  // namespace

std::unique_ptr<PagedDocument> PagedDocument::open(const wmhost::FilterLibrary& lib, std::string bytes,
                                                   uint32_t linesPerPage, std::string& error) {
  std::unique_ptr<PagedDocument> doc(new PagedDocument(lib, std::move(bytes), linesPerPage));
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

bool PagedDocument::readOneAhead() {
  if (complete_) return false;
  const bool startsPage = pages_.empty() || linesOnLastPage_ >= linesPerPage_;
  wmhost::RestartPoint point{};
  if (startsPage) point = ahead_->takePoint();
  ChunkMeasure measure;
  ahead_->setSink(&measure);
  const ChunkEnd end = ahead_->readChunk();
  ahead_->setSink(nullptr);
  const uint64_t chunk = chunksRead_++;
  // A last chunk with nothing in it (the end of the data after a paragraph
  // end) stays on the page before rather than make an empty page.
  const bool emptyTail = end == ChunkEnd::End && measure.characters == 0 && !pages_.empty();
  if (startsPage && !emptyTail) {
    pages_.push_back(PageStart{chunk, point});
    linesOnLastPage_ = 0;
  }
  linesOnLastPage_ += measure.lines();
  if (end == ChunkEnd::End) {
    complete_ = true;
    truncated_ = wmhost::endsInsideRecord(ahead_->state(),
                                          wmhost::DocumentSource::memory(bytes_.data(), bytes_.size()));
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
  const uint64_t end = k + 1 < pages_.size() ? pages_[k + 1].firstChunk : chunksRead_;
  return end - pages_.at(k).firstChunk;
}

bool PagedDocument::readPage(size_t k, OutputSink& sink) {
  if (!reach(k)) return false;
  if (!pager_) {
    std::string error;
    pager_ = newSession(error);
    if (!pager_) return false;
    pager_->setStopAtParagraphs(true);
  }
  if (!pager_->restore(pages_[k].point)) return false;
  pager_->setSink(&sink);
  for (uint64_t i = chunkCount(k); i > 0; --i) {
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
  if (!readPage(k, builder)) return {};
  return std::move(out).str();
}

std::string PagedDocument::pageText(size_t k) {
  std::string text;
  TextCollector collector(text);
  readPage(k, collector);
  return text;
}

}  // namespace wmweb
