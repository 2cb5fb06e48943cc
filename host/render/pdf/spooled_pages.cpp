/*
 * Paging takes two passes, since the page depends on the extent of the whole document. As
 * paragraphs arrive they are measured, and the text renderer writes lines through the stream into
 * the spool, which counts them as the bytes pass. end() then sets the lines per page that the page
 * queries and readLines() divide by, so it must succeed before they are called.
 */
#include "host/render/pdf/spooled_pages.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace wmhost {

LineSpool::LineSpool() : file_(std::tmpfile()) {}

LineSpool::~LineSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

std::streamsize LineSpool::xsputn(const char* s, std::streamsize n) {
  if (file_ == nullptr || n <= 0) return 0;
  const auto size = static_cast<size_t>(n);
  const size_t wrote = std::fwrite(s, 1, size, file_);
  if (wrote != size) failed_ = true;
  // Counts only the bytes that reached the file, so after a short write lines() still matches what
  // was accepted.
  ends_ += static_cast<uint64_t>(std::count(s, s + wrote, '\n'));
  if (wrote > 0) open_ = s[wrote - 1] != '\n';
  return static_cast<std::streamsize>(wrote);
}

LineSpool::int_type LineSpool::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

SpooledPages::SpooledPages() : stream_(&spool_), text_(makeTextRenderer(stream_, true)) {}

// The text output writes a cut document's closing line, which is drawn as
// the other lines are.
void SpooledPages::begin(const DocumentInfo& doc) { text_->begin(doc); }

void SpooledPages::paragraph(const Paragraph& p) {
  meter_.paragraph(p);
  // The limit is tested before the paragraph, so one begun below it is written whole and the spool
  // may pass `keep_`.
  if (spool_.lines() < keep_) text_->paragraph(p);
}

std::string SpooledPages::end() {
  text_->end();
  stream_.flush();
  if (spool_.failed()) return "cannot spool the pages to a temporary file";
  page_ = choosePage(meter_.extent());
  linesPerPage_ = wmhost::linesPerPage(page_);
  return {};
}

bool SpooledPages::hasPage(uint64_t index) const {
  // With 60 lines to a page, page 1 exists from the 61st line on.
  return index == 0 || spool_.lines() > index * static_cast<uint64_t>(linesPerPage_);
}

uint64_t SpooledPages::pagesSpooled() const {
  const auto perPage = static_cast<uint64_t>(linesPerPage_);
  // Rounds up: 61 lines at 60 a page give (61 + 59) / 60 = 2.
  return std::max<uint64_t>(1, (spool_.lines() + perPage - 1) / perPage);
}

std::string SpooledPages::readLines(const LineFn& line) {
  std::FILE* f = spool_.file();
  // C requires a reposition between writing a stream and reading it.
  std::rewind(f);
  const auto perPage = static_cast<uint64_t>(linesPerPage_);
  uint64_t number = 0;
  // The view points into `block` or `partial`, so it holds only during the call.
  const auto give = [&](std::string_view text) {
    const bool more = line(text, number / perPage, static_cast<int32_t>(number % perPage));
    ++number;
    return more;
  };
  std::vector<char> block(size_t{1} << 16);
  std::string partial;  // a line that runs on into the next block
  size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
    const char* at = block.data();
    const char* const stop = at + got;
    while (at < stop) {
      const auto* end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(stop - at)));
      if (end == nullptr) {
        partial.append(at, stop);
        break;
      }
      bool more = true;
      if (partial.empty()) {
        more = give(std::string_view(at, static_cast<size_t>(end - at)));
      } else {
        partial.append(at, end);
        more = give(partial);
        partial.clear();
      }
      if (!more) return {};
      at = end + 1;
    }
  }
  if (std::ferror(f) != 0) return "cannot read the pages back from their temporary file";
  if (!partial.empty()) give(partial);
  return {};
}

}  // namespace wmhost
