// Documents read from bytes in memory and from a caller's file object give
// what the same document gives from a path, in every format and way of
// reading; those file objects open no name beside themselves, and a
// caller's failing or short reads are reported or absorbed as a file's are.
#include "host/sources/document_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "host/session/document_job.h"
#include "host/session/loader.h"
#include "host/sources/callback_file.h"
#include "host/sources/memory_file.h"
#include "tests/host/host_fixtures.h"

using namespace wmhost;
using hostt::library;
using hostt::ScratchDir;

namespace {

// A caller's file object over a string, with the faults a language's file
// object can show.
class StringCallbacks : public FileCallbacks {
 public:
  explicit StringCallbacks(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t read(void* dest, size_t wanted) override {
    ++reads;
    if (failReadAt != 0 && reads >= failReadAt) return -1;
    if (pos_ >= bytes_.size()) return 0;
    size_t n = std::min(wanted, bytes_.size() - pos_);
    if (readLimit != 0) n = std::min(n, readLimit);
    std::memcpy(dest, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int64_t>(n);
  }
  bool seek(int64_t offset, int whence) override {
    ++seeks;
    if (failSeeks) return false;
    const int64_t to = whence == 2 ? static_cast<int64_t>(bytes_.size()) + offset : offset;
    if (to < 0) return false;
    pos_ = static_cast<size_t>(to);
    return true;
  }
  int64_t tell() override { return static_cast<int64_t>(pos_); }

  size_t readLimit = 0;  // nonzero: a read gives at most this many bytes
  int failReadAt = 0;    // nonzero: that read and every later one fail
  bool failSeeks = false;
  int reads = 0;
  int seeks = 0;

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

std::string render(const DocumentSource& source, const RenderRequest& request, std::string* error = nullptr) {
  std::ostringstream out;
  const std::string e = renderDocument(library(), source, request, out);
  if (error != nullptr) *error = e;
  EXPECT_TRUE(error != nullptr || e.empty()) << e;
  return out.str();
}

struct Reading {
  const char* name;
  RenderRequest request;
};

std::vector<Reading> everyReading() {
  std::vector<Reading> r;
  for (Format f : {Format::Text, Format::Html, Format::Markdown, Format::Json, Format::Trace}) {
    RenderRequest whole;
    whole.format = f;
    whole.name = "doc";
    RenderRequest chunked = whole;
    chunked.chunked = true;
    RenderRequest one = whole;
    one.chunk = 3;  // restored in a fresh instance over a second file object
    r.push_back({formatName(f), whole});
    r.push_back({formatName(f), chunked});
    r.push_back({formatName(f), one});
  }
  return r;
}

TEST(DocumentSource, BytesAndCallerFilesReadAsThePathDoes) {
  ScratchDir dir;
  const std::string path = (dir / "e.wm").string();
  const wmt::Bytes bytes = hostt::everythingDocument();
  hostt::writeFile(path, bytes);
  const std::string asString(bytes.begin(), bytes.end());
  for (const Reading& r : everyReading()) {
    const std::string expected = render(path, r.request);
    ASSERT_FALSE(expected.empty()) << r.name;
    EXPECT_EQ(render(DocumentSource::memory(bytes.data(), bytes.size()), r.request), expected) << r.name;
    EXPECT_EQ(render(DocumentSource::callbacks(std::make_shared<StringCallbacks>(asString)), r.request),
              expected)
        << r.name;
    // A caller whose reads come one byte at a time (a raw stream) too.
    auto trickle = std::make_shared<StringCallbacks>(asString);
    trickle->readLimit = 1;
    EXPECT_EQ(render(DocumentSource::callbacks(trickle), r.request), expected) << r.name;
  }
}

TEST(DocumentSource, IdentifiesAndListsChunksFromBytes) {
  const wmt::Bytes doc = hostt::everythingDocument();
  const std::string text = "just text, not a document\n";
  bool isWordMarc = false;
  EXPECT_EQ(identifyDocument(library(), DocumentSource::memory(doc.data(), doc.size()), isWordMarc), "");
  EXPECT_TRUE(isWordMarc);
  EXPECT_EQ(identifyDocument(library(), DocumentSource::memory(text.data(), text.size()), isWordMarc), "");
  EXPECT_FALSE(isWordMarc);
  EXPECT_EQ(identifyDocument(library(), DocumentSource::memory(nullptr, 0), isWordMarc), "");
  EXPECT_FALSE(isWordMarc);

  std::vector<std::string> previews;
  EXPECT_EQ(listChunks(library(), DocumentSource::memory(doc.data(), doc.size()),
                       [&](const ChunkEntry& c) { previews.push_back(c.preview); }),
            "");
  ASSERT_GE(previews.size(), 8u);
  EXPECT_EQ(previews[0], "Plain bold <&> end.");
}

TEST(DocumentSource, CallerFailuresAreReadErrors) {
  const wmt::Bytes bytes = hostt::everythingDocument();
  const std::string doc(bytes.begin(), bytes.end());
  RenderRequest text;
  struct Case {
    const char* name;
    int failReadAt;
    bool failSeeks;
  } cases[] = {{"first read", 1, false}, {"a later read", 3, false}, {"every seek", 0, true}};
  for (const Case& c : cases) {
    auto callbacks = std::make_shared<StringCallbacks>(doc);
    callbacks->readLimit = 512;  // so that the document takes several reads
    callbacks->failReadAt = c.failReadAt;
    callbacks->failSeeks = c.failSeeks;
    std::string error;
    render(DocumentSource::callbacks(callbacks), text, &error);
    // Even before the document is known, a failed read is said as such,
    // not taken for a document of another kind.
    EXPECT_EQ(error, "read error (Input/output error)") << c.name;
  }
}

TEST(DocumentSource, CallerIsAskedToSeekOnlyWhenItsPositionIsNotTheFilters) {
  const wmt::Bytes bytes = hostt::everythingDocument();
  auto callbacks = std::make_shared<StringCallbacks>(std::string(bytes.begin(), bytes.end()));
  render(DocumentSource::callbacks(callbacks), RenderRequest{});
  EXPECT_GT(callbacks->reads, 0);
  EXPECT_LT(callbacks->seeks, callbacks->reads + 4) << "tells and repeated seeks stay on this side";
}

TEST(DocumentSource, NonPathFilesOpenPathsButNoNameBesideThemselves) {
  ScratchDir dir;
  const std::string sibling = (dir / "sibling.wm").string();
  hostt::writeFile(sibling, std::string("beside"));
  const std::string bytes = "in memory";
  std::string error;
  std::unique_ptr<SourceFile> files[] = {
      DocumentSource::memory(bytes.data(), bytes.size()).open(error),
      DocumentSource::callbacks(std::make_shared<StringCallbacks>(bytes)).open(error),
  };
  for (auto& f : files) {
    ASSERT_TRUE(f);
    VwBlockFile* block = f->block();
    VwBlockNameSpec request{};
    request.parent = block;
    std::strcpy(request.name, "sibling.wm");
    VwBlockFile* out = nullptr;
    EXPECT_NE(block->open(&out, VW_OPEN_NAME, &request, 1), 0);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(block->open(&out, VW_OPEN_PATH, sibling.c_str(), 1), 0);
    char got[16] = {};
    uint32_t n = 0;
    EXPECT_EQ(out->read(out, got, sizeof got, &n), 0);
    EXPECT_EQ(std::string(got, n), "beside");
    out->close(out);
  }
}

TEST(MemoryFile, SeeksAndTellsAsTheFilterUsesThem) {
  const std::string bytes = "0123456789";
  MemoryFile* file = new MemoryFile(bytes.data(), bytes.size());
  VwBlockFile* f = file->block();
  uint32_t pos = 0, got = 0;
  char buf[8] = {};
  EXPECT_EQ(f->seek(f, 2, static_cast<uint32_t>(-4)), 0);  // four back from the end
  EXPECT_EQ(f->tell(f, &pos), 0);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(f->read(f, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "6789");
  EXPECT_EQ(f->read(f, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 0u) << "the end of the data";
  EXPECT_EQ(f->seek(f, 0, 100), 0) << "past the end is a position, read as the end";
  EXPECT_EQ(f->read(f, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_NE(f->seek(f, 2, static_cast<uint32_t>(-11)), 0) << "before the start";
  EXPECT_EQ(file->lastError(), EINVAL);
  EXPECT_EQ(f->close(f), 0);
}

}  // namespace
