// The browser viewer's pages, natively: pages split the chunks between them
// with none lost, none twice and no page left empty; a page read from its
// restart point shows what reading through shows; the end of the data inside
// a record is told apart from a whole document.
#include "web/paged_document.h"

#include <gtest/gtest.h>

#include "host/session/document_job.h"
#include "host/sources/document_source.h"
#include "tests/host/host_fixtures.h"

namespace {

using wmweb::PagedDocument;

std::string asString(const wmt::Bytes& b) { return std::string(b.begin(), b.end()); }

// `paragraphs` paragraphs of `length` letters each, every record one paragraph.
std::string paragraphs(int count, size_t length) {
  wmt::DocBuilder d;
  d.format(wmt::Format().margins({0, 64}));
  for (int i = 0; i < count; ++i) d.text(std::string(length, static_cast<char>('a' + i % 26))).paragraphEnd();
  return asString(d.build());
}

std::unique_ptr<PagedDocument> openPaged(const std::string& bytes, uint32_t lines) {
  std::string error;
  auto doc = PagedDocument::open(hostt::library(), bytes, lines, error);
  EXPECT_TRUE(doc) << error;
  return doc;
}

// The paragraphs of the whole document read straight through, as wmview -f
// html writes them.
std::string wholeHtml(const std::string& bytes) {
  std::ostringstream out;
  wmhost::RenderRequest request;
  request.format = wmhost::Format::Html;
  EXPECT_EQ(wmhost::renderDocument(hostt::library(),
                                   wmhost::DocumentSource::memory(bytes.data(), bytes.size()), request, out),
            "");
  const std::string html = out.str();
  const size_t start = html.find("<div class=\"page\">\n");
  const size_t end = html.rfind("</div>\n</body>");
  EXPECT_NE(start, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  return html.substr(start + 19, end - start - 19);
}

struct PagingCase {
  const char* name;
  int paragraphs;
  size_t length;  // letters in each
  uint32_t lines;
};

class Paging : public testing::TestWithParam<PagingCase> {};

TEST_P(Paging, PagesShareOutTheChunksAndTogetherAreTheDocument) {
  const PagingCase& c = GetParam();
  const std::string bytes = paragraphs(c.paragraphs, c.length);
  auto doc = openPaged(bytes, c.lines);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->reach(1u << 20));
  ASSERT_TRUE(doc->complete());
  uint64_t next = 0;
  std::string html;
  for (size_t k = 0; k < doc->knownPages(); ++k) {
    EXPECT_EQ(doc->firstChunk(k), next) << "page " << k;
    ASSERT_GT(doc->chunkCount(k), 0u) << "page " << k;
    next += doc->chunkCount(k);
    EXPECT_FALSE(doc->pageText(k).empty()) << "page " << k << " shows nothing";
    html += doc->pageHtml(k);
  }
  // Every paragraph is a chunk, and the end of the data one more.
  EXPECT_EQ(next, static_cast<uint64_t>(c.paragraphs) + 1);
  EXPECT_EQ(html, wholeHtml(bytes));
  EXPECT_FALSE(doc->truncated());
}

INSTANTIATE_TEST_SUITE_P(Documents, Paging,
                         testing::Values(PagingCase{"OnePage", 3, 10, 48},
                                         PagingCase{"PageAParagraph", 5, 10, 1},
                                         PagingCase{"LongParagraphsFillPagesSooner", 12, 300, 10},
                                         PagingCase{"LastPageFullBeforeTheEnd", 8, 10, 4}),
                         [](const testing::TestParamInfo<PagingCase>& i) { return i.param.name; });

TEST(PagedDocument, APageReachedDirectlyIsThePageReachedInTurn) {
  const std::string bytes = paragraphs(40, 70);
  auto inTurn = openPaged(bytes, 5);
  ASSERT_TRUE(inTurn);
  std::vector<std::string> pages;
  for (size_t k = 0; inTurn->reach(k); ++k) pages.push_back(inTurn->pageHtml(k));
  ASSERT_GT(pages.size(), 3u);
  auto direct = openPaged(bytes, 5);
  ASSERT_TRUE(direct);
  for (size_t k : {pages.size() - 1, size_t{2}, size_t{0}, pages.size() - 1})
    EXPECT_EQ(direct->pageHtml(k), pages[k]) << "page " << k;
  EXPECT_EQ(direct->pageHtml(pages.size()), "");
}

TEST(PagedDocument, DataEndingInsideARecordIsTruncated) {
  const std::string whole = paragraphs(4, 30);
  // Cut inside the last paragraph's record; whole, the same document is not.
  auto cut = openPaged(whole.substr(0, whole.size() - 10), 48);
  ASSERT_TRUE(cut);
  cut->readAhead(1000);
  ASSERT_TRUE(cut->complete());
  EXPECT_TRUE(cut->truncated());
  EXPECT_NE(cut->pageText(0).find(std::string(20, 'd')), std::string::npos) << "what could be read is shown";
}

TEST(PagedDocument, BytesThatAreNotWordMarcOpenNothing) {
  std::string error;
  EXPECT_FALSE(PagedDocument::open(hostt::library(), "plain text, no format record\n", 48, error));
  EXPECT_EQ(error, "not a WordMARC document");
}

}  // namespace
