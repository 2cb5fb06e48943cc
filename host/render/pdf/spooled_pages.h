// The typed page's lines: the text output's lines (margins as columns, tabs
// at their stops, lines wrapped at the right margin, attributes as ANSI
// styles), spooled to an unlinked temporary file as they come, so the
// memory stays bounded, while the paragraphs are measured. At the end the
// page is chosen for them (host/render/page_fit.h) and the lines come back
// in order, each with its page and its place on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "host/render/page_fit.h"
#include "host/render/renderer.h"

namespace wmhost {

// A write-only stream buffer over a temporary file that counts the lines
// written to it.
class LineSpool : public std::streambuf {
 public:
  LineSpool();
  ~LineSpool() override;
  LineSpool(const LineSpool&) = delete;
  LineSpool& operator=(const LineSpool&) = delete;

  std::FILE* file() const { return file_; }
  bool failed() const { return file_ == nullptr || failed_; }
  // Lines written, a last one without its line end included.
  uint64_t lines() const { return ends_ + (open_ ? 1 : 0); }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type ch) override;

 private:
  std::FILE* file_;
  bool failed_ = false;
  uint64_t ends_ = 0;  // line ends written
  bool open_ = false;  // characters written since the last line end
};

class SpooledPages {
 public:
  SpooledPages();

  void begin(const DocumentInfo& doc);
  void paragraph(const Paragraph& p);
  // Only the first `count` lines will be read back: past them, the
  // paragraphs are measured and no more.
  void keepLines(uint64_t count) { keep_ = count; }
  // The document is done: "" or why its lines could not be spooled.
  std::string end();

  // After end(): the page chosen, and how many lines it holds.
  const PageSetup& page() const { return page_; }
  int32_t linesPerPage() const { return linesPerPage_; }
  // Whether the document reaches page `index` (0 for the first, which every
  // document has).
  bool hasPage(uint64_t index) const;
  // The pages the lines spooled fill (1 at least): the document's, unless
  // keepLines() left some out.
  uint64_t pagesSpooled() const;

  // Each line in order, with its page (0 for the first) and its slot on it
  // (0 for the top line), until `line` answers false. "" or why the spool
  // could not be read.
  using LineFn = std::function<bool(std::string_view text, uint64_t page, int32_t slot)>;
  std::string readLines(const LineFn& line);

 private:
  LineSpool spool_;
  std::ostream stream_;
  std::unique_ptr<Renderer> text_;
  PageMeter meter_;
  uint64_t keep_ = UINT64_MAX;
  PageSetup page_;
  int32_t linesPerPage_ = 1;
};

}  // namespace wmhost
