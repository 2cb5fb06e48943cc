// A document read as a viewer pages it: pages are runs of whole chunks (one
// chunk per paragraph) of about a screen, and each page keeps the restart
// point of its first chunk. Going to page K restores that point in an
// instance of its own and reads only that page's chunks; pages are found by
// reading ahead once, without rendering, and never read again to find them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/session/loader.h"
#include "host/session/session.h"

namespace wmweb {

struct PageStart {
  uint64_t firstChunk = 0;
  wmhost::RestartPoint point{};
};

class PagedDocument {
 public:
  // Takes the document's bytes. Null with `error` set when it is not a
  // WordMARC document or cannot be set up.
  static std::unique_ptr<PagedDocument> open(const wmhost::FilterLibrary& lib, std::string bytes,
                                             uint32_t linesPerPage, std::string& error);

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

  // Page k's first chunk and its number of chunks (reach(k) first).
  uint64_t firstChunk(size_t k) const { return pages_.at(k).firstChunk; }
  uint64_t chunkCount(size_t k) const;

  // Page k's paragraphs in HTML, as wmview -f html writes them, without the
  // document's head and foot; "" when there is no page k.
  std::string pageHtml(size_t k);
  // Page k's text, paragraphs ended by '\n' and tabs as spaces, for search.
  std::string pageText(size_t k);

  // Once complete(): the data ended inside a record, as wmview warns
  // (host/truncation.h).
  bool truncated() const { return truncated_; }
  const std::string& bytes() const { return bytes_; }

 private:
  PagedDocument(const wmhost::FilterLibrary& lib, std::string bytes, uint32_t linesPerPage)
      : lib_(lib), bytes_(std::move(bytes)), linesPerPage_(linesPerPage) {}
  std::unique_ptr<wmhost::Session> newSession(std::string& error) const;
  // Reads one chunk ahead; false once complete().
  bool readOneAhead();
  // Reads page k's chunks into `sink` from the page's restart point.
  bool readPage(size_t k, wmhost::OutputSink& sink);

  const wmhost::FilterLibrary& lib_;
  const std::string bytes_;  // the sessions read these: never changed
  const uint32_t linesPerPage_;
  std::unique_ptr<wmhost::Session> ahead_;  // reads ahead to find pages
  std::unique_ptr<wmhost::Session> pager_;  // reads the pages shown
  std::vector<PageStart> pages_;
  uint64_t chunksRead_ = 0;
  uint64_t linesOnLastPage_ = 0;
  bool complete_ = false;
  bool truncated_ = false;
};

}  // namespace wmweb
