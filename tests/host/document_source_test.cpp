// Documents read from bytes in memory and from a caller's file object give
// what the same document gives from a path, in every format and way of
// reading; those file objects open no name beside themselves, and a
// caller's failing or short reads are reported or absorbed as a file's are.
#include "host/sources/document_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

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
  int64_t readAt(uint64_t offset, void* dest, size_t wanted) override {
    ++reads;
    if (failReadAt != 0 && reads >= failReadAt) return -1;
    if (throwAt != 0 && reads >= throwAt) throw std::runtime_error("the caller's own failure");
    if (offset >= bytes_.size()) return 0;
    size_t n = std::min(wanted, bytes_.size() - static_cast<size_t>(offset));
    if (readLimit != 0) n = std::min(n, readLimit);
    std::memcpy(dest, bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  int64_t size() override { return claimedSize >= 0 ? claimedSize : static_cast<int64_t>(bytes_.size()); }

  size_t readLimit = 0;      // nonzero: a read gives at most this many bytes
  int failReadAt = 0;        // nonzero: that read and every later one fail
  int throwAt = 0;           // nonzero: that read and every later one throw
  int64_t claimedSize = -1;  // the size told, when not -1
  int reads = 0;

 private:
  std::string bytes_;
};

// A caller's stream that never ends: the document's records again and again.
class EndlessCallbacks : public FileCallbacks {
 public:
  explicit EndlessCallbacks(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t readAt(uint64_t offset, void* dest, size_t wanted) override {
    auto* out = static_cast<char*>(dest);
    for (size_t i = 0; i < wanted; ++i) out[i] = bytes_[(offset + i) % bytes_.size()];
    return static_cast<int64_t>(wanted);
  }
  int64_t size() override { return -1; }

 private:
  std::string bytes_;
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
  const wmwriter::Bytes bytes = hostt::everythingDocument();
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
  const wmwriter::Bytes doc = hostt::everythingDocument();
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
  const wmwriter::Bytes bytes = hostt::everythingDocument();
  const std::string doc(bytes.begin(), bytes.end());
  RenderRequest text;
  struct Case {
    const char* name;
    int failReadAt;
    int throwAt;
  } cases[] = {{"first read", 1, 0}, {"a later read", 3, 0}, {"a throw", 0, 1}, {"a later throw", 0, 3}};
  for (const Case& c : cases) {
    auto callbacks = std::make_shared<StringCallbacks>(doc);
    callbacks->readLimit = 128;  // so that the document takes several reads
    callbacks->failReadAt = c.failReadAt;
    callbacks->throwAt = c.throwAt;
    std::string error;
    render(DocumentSource::callbacks(callbacks), text, &error);
    // Even before the document is known, a failed read is said as such,
    // not taken for a document of another kind; a throw stops on this side.
    EXPECT_EQ(error, "read error (Input/output error)") << c.name;
  }
}

TEST(DocumentSource, SourcesOf4GiBOrMoreAreRefused) {
  ScratchDir dir;
  const std::string sparse = (dir / "sparse.wm").string();
  hostt::writeFile(sparse, hostt::everythingDocument());
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kLargestDocument)), 0);
  const wmwriter::Bytes bytes = hostt::everythingDocument();
  auto told = std::make_shared<StringCallbacks>(std::string(bytes.begin(), bytes.end()));
  told->claimedSize = static_cast<int64_t>(kLargestDocument);
  const DocumentSource refused[] = {
      sparse, DocumentSource::memory(bytes.data(), kLargestDocument),  // never read: refused at the open
      DocumentSource::callbacks(told)};
  for (const DocumentSource& s : refused) {
    std::string error;
    EXPECT_EQ(s.open(error), nullptr);
    EXPECT_EQ(error, kTooLargeReason);
  }
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kLargestDocument - 1)), 0);
  std::string error;
  EXPECT_NE(DocumentSource(sparse).open(error), nullptr) << error;
}

TEST(CallbackFile, AStreamThatNeverEndsStopsAtTheLimit) {
  const wmwriter::Bytes bytes = hostt::everythingDocument();
  constexpr uint64_t kLimit = uint64_t{1} << 20;
  CallbackFile* file =
      new CallbackFile(std::make_shared<EndlessCallbacks>(std::string(bytes.begin(), bytes.end())), kLimit);
  VwBlockFile* f = file->block();
  std::vector<char> buf(4096);
  uint64_t total = 0;
  uint32_t got = 0;
  int32_t status = 0;
  while ((status = f->read(f, buf.data(), static_cast<uint32_t>(buf.size()), &got)) == 0 && got > 0)
    total += got;
  EXPECT_NE(status, 0);
  EXPECT_EQ(file->lastError(), EFBIG);
  EXPECT_LT(total, kLimit) << "the byte at the limit is never delivered";
  EXPECT_EQ(f->close(f), 0);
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
