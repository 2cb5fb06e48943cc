// A document read as a viewer pages it: pages are runs of chunks (one chunk
// per paragraph) of about a screen, and each page keeps the restart point of
// its first chunk. Going to page K restores that point in an instance of its
// own and reads only that page's chunks; pages are found by reading ahead
// once, without rendering, and never read again to find them.
//
// A chunk longer than a page goes on over pages of its own: each shows a
// window of the chunk's cells (a character or a special each), so what one
// page builds is bounded however long a paragraph is. A window is read from
// the chunk's start (the filter stops only at paragraph ends), with what lies
// outside it dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/forensics/identification.h"
#include "host/session/loader.h"
#include "host/session/session.h"

namespace wmweb {

struct PageStart {
  uint64_t firstChunk = 0;
  uint64_t skip = 0;  // cells of the first chunk shown on the pages before
  wmhost::RestartPoint point{};
};

class PagedDocument {
 public:
  // Takes the document's bytes. Null with `error` set when they are not a
  // WordMARC document ("not a WordMARC document: " and the reason the
  // structure gives; `force` reads them through the filter all the same) or
  // cannot be set up.
  static std::unique_ptr<PagedDocument> open(const wmhost::FilterLibrary& lib, std::string bytes,
                                             uint32_t linesPerPage, std::string& error, bool force = false);
  // What the structure says of the bytes (damaged: where and why).
  const wmhost::Identification& identification() const { return identification_; }

  // Pages found so far; all of them once complete().
  size_t knownPages() const { return pages_.size(); }
  // Reading ahead has reached the end of the data.
  bool complete() const { return complete_; }
  // Reads ahead until page k and the chunk after it are known, or the end of
  // the data; false when the document has no page k.
  bool reach(size_t k);
  // Reads ahead at most `chunks` chunks (to index a document bit by bit);
  // answers complete().
  bool readAhead(uint64_t chunks);

  // Page k's first chunk and its number of chunks, the last perhaps in
  // part (reach(k) first).
  uint64_t firstChunk(size_t k) const { return pages_.at(k).firstChunk; }
  uint64_t chunkCount(size_t k) const;
  // The cells of page k's first chunk that pages before it show (0: the
  // page starts with the chunk), and those of its last chunk that it shows
  // (kWholeChunk: all the rest).
  uint64_t skip(size_t k) const { return pages_.at(k).skip; }
  uint64_t cut(size_t k) const;
  static constexpr uint64_t kWholeChunk = UINT64_MAX;
  // The most cells a page shows.
  uint64_t pageCells() const;

  // Page k's paragraphs in HTML, as wmview -f html writes them, without the
  // document's head and foot; "" when there is no page k.
  std::string pageHtml(size_t k);
  // Page k's text, paragraphs ended by '\n' and tabs as spaces, for search.
  std::string pageText(size_t k);
  // The texts of pages k to k+n-1 (fewer at the end of the document), read
  // in one pass: a paragraph that goes on over many pages is read once.
  std::vector<std::string> pageTexts(size_t k, size_t n);

  // Once complete(): the data ended inside a record, as wmview warns
  // (host/forensics/truncation.h).
  bool truncated() const { return truncated_; }
  const std::string& bytes() const { return bytes_; }

 private:
  PagedDocument(const wmhost::FilterLibrary& lib, std::string bytes, uint32_t linesPerPage)
      : lib_(lib), bytes_(std::move(bytes)), linesPerPage_(linesPerPage) {}
  std::unique_ptr<wmhost::Session> newSession(std::string& error) const;
  // Reads one chunk ahead; false once complete().
  bool readOneAhead();
  // Reads pages k to k+n-1 into `sink` from page k's restart point, with the
  // cells outside them dropped, calling `pageBegins` as each page after the
  // first begins.
  bool readPages(size_t k, size_t n, wmhost::OutputSink& sink, const std::function<void()>& pageBegins);

  const wmhost::FilterLibrary& lib_;
  const std::string bytes_;  // the sessions read these: never changed
  const uint32_t linesPerPage_;
  wmhost::Identification identification_;
  std::unique_ptr<wmhost::Session> ahead_;  // reads ahead to find pages
  std::unique_ptr<wmhost::Session> pager_;  // reads the pages shown
  std::vector<PageStart> pages_;
  uint64_t chunksRead_ = 0;
  uint64_t linesOnLastPage_ = 0;
  bool complete_ = false;
  bool truncated_ = false;
};

}  // namespace wmweb
