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

std::string asString(const wmwriter::Bytes& b) { return std::string(b.begin(), b.end()); }

// `paragraphs` paragraphs of `length` letters each, every record one paragraph.
std::string paragraphs(int count, size_t length) {
  wmwriter::DocBuilder d;
  d.format(wmwriter::Format().margins({0, 64}));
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
  const size_t end = html.rfind("</div>\n");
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
  std::vector<std::string> texts;
  for (size_t k = 0; k < doc->knownPages(); ++k) {
    EXPECT_EQ(doc->firstChunk(k), next) << "page " << k;
    ASSERT_GT(doc->chunkCount(k), 0u) << "page " << k;
    next += doc->chunkCount(k);
    EXPECT_FALSE(doc->pageText(k).empty()) << "page " << k << " shows nothing";
    texts.push_back(doc->pageText(k));
    html += doc->pageHtml(k);
  }
  // Every paragraph is a chunk, and the end of the data one more.
  EXPECT_EQ(next, static_cast<uint64_t>(c.paragraphs) + 1);
  EXPECT_EQ(html, wholeHtml(bytes));
  EXPECT_EQ(doc->pageTexts(0, texts.size()), texts) << "read together, the pages' texts are the same";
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

// A paragraph far longer than a page, of letters and tabs, between two
// short ones: `parts` records of "abc" and a tab, 250 times over.
std::string longParagraph(int parts) {
  wmwriter::DocBuilder d;
  d.format(wmwriter::Format().margins({0, 64}));
  d.text("before").paragraphEnd();
  for (int i = 0; i < parts; ++i) {
    for (int j = 0; j < 250; ++j) d.text("abc").tab();
    d.record();
  }
  d.paragraphEnd();
  d.text("after").paragraphEnd();
  return asString(d.build());
}

TEST(PagedDocument, AParagraphLongerThanAPageGoesOnOverPagesOfItsOwn) {
  constexpr int kParts = 40;  // 40,000 cells
  constexpr uint32_t kLines = 4;
  const std::string bytes = longParagraph(kParts);
  auto doc = openPaged(bytes, kLines);
  ASSERT_TRUE(doc);
  doc->readAhead(1000);
  ASSERT_TRUE(doc->complete());
  const uint64_t perPage = doc->pageCells();
  const uint64_t cells = uint64_t{kParts} * 250 * 4;
  // "before", then the long paragraph's pages, the last of which has room
  // for "after" and the end.
  ASSERT_EQ(doc->knownPages(), 1 + (cells + perPage - 1) / perPage);
  std::string text;
  std::vector<std::string> pages;
  std::vector<std::string> texts;
  for (size_t k = 0; k < doc->knownPages(); ++k) {
    const std::string html = doc->pageHtml(k);
    const std::string pageText = doc->pageText(k);
    texts.push_back(pageText);
    // A page builds what a page holds, however long its paragraph.
    EXPECT_LE(pageText.size(), perPage + 1) << "page " << k;
    EXPECT_LE(html.size(), perPage * 64 + 1024) << "page " << k;
    text += pageText;
    pages.push_back(html);
  }
  std::string repeated;
  for (uint64_t i = 0; i < cells / 4; ++i) repeated += "abc ";
  EXPECT_EQ(text, "before\n" + repeated + "\nafter\n");
  // Pages' texts read together are the pages' texts read one by one.
  EXPECT_EQ(doc->pageTexts(0, texts.size() + 5), texts);
  EXPECT_EQ(doc->pageTexts(3, 4), std::vector<std::string>(texts.begin() + 3, texts.begin() + 7));
  EXPECT_EQ(doc->pageTexts(texts.size() - 2, 1).front(), texts[texts.size() - 2]);
  EXPECT_EQ(doc->firstChunk(1), 1u);
  EXPECT_EQ(doc->skip(1), 0u);
  EXPECT_EQ(doc->skip(2), perPage);
  EXPECT_EQ(doc->cut(1), perPage);
  EXPECT_EQ(doc->chunkCount(2), 1u);
  // Reached directly, a page inside the paragraph is the page reached in turn.
  auto direct = openPaged(bytes, kLines);
  ASSERT_TRUE(direct);
  for (size_t k : {pages.size() - 2, size_t{5}, size_t{1}})
    EXPECT_EQ(direct->pageHtml(k), pages[k]) << "page " << k;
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

TEST(PagedDocument, BytesThatAreNotWordMarcOpenNothingAndSayWhy) {
  std::string error;
  EXPECT_FALSE(PagedDocument::open(hostt::library(), "plain text, no format record\n", 48, error));
  EXPECT_EQ(error, "not a WordMARC document: it does not begin with a record: its first length field reads " +
                       std::to_string(('p' << 8) | 'l') + ", more than the 1535 bytes a record can hold");
  // A record chain with a format record far into other bytes: the filter
  // would read it, the structure does not.
  const std::string doc = paragraphs(2, 10);
  const std::string hidden = "%PDF-1.4 junk\n" + doc;
  EXPECT_FALSE(PagedDocument::open(hostt::library(), hidden, 48, error));
  EXPECT_TRUE(error.starts_with("not a WordMARC document: ")) << error;
  // Forced, it is read through the filter all the same.
  EXPECT_TRUE(PagedDocument::open(hostt::library(), hidden, 48, error, true)) << error;
}

TEST(PagedDocument, ADamagedDocumentOpensAndSaysWhere) {
  const std::string whole = paragraphs(4, 30);
  std::string error;
  auto cut = PagedDocument::open(hostt::library(), whole.substr(0, whole.size() - 10), 48, error);
  ASSERT_TRUE(cut) << error;
  EXPECT_EQ(cut->identification().verdict, wmhost::Verdict::damaged);
  EXPECT_TRUE(cut->identification().evidence.starts_with("cut short: it ends inside the record at offset "))
      << cut->identification().evidence;
  auto doc = PagedDocument::open(hostt::library(), whole, 48, error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ(doc->identification().verdict, wmhost::Verdict::document);
}

}  // namespace
