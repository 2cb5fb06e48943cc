#include "host/session/document_job.h"

#include <cstring>

#include "host/calls/tee_sink.h"
#include "host/forensics/truncation.h"
#include "host/render/page_fit.h"
#include "host/render/presentation.h"
#include "host/render/render_trace.h"
#include "host/session/background_sink.h"
#include "host/sources/open_failure.h"

namespace wmhost {
namespace {

// Why VwStreamOpen refused the document: a failed read, or its bytes.
std::string openRefusal(const Session& s) {
  std::string e = readFailure(s);
  return e.empty() ? "not a WordMARC document" : e;
}

// Counts a chunk's characters and keeps the first few for a preview: line
// breaks shown as a mark, and a longer text cut after its last whole word
// with an ellipsis.
class ChunkCollector : public OutputSink {
 public:
  void onChar(int32_t ch) override {
    ++characters;
    if (ch < 0 || ch > 255) return;
    if (ch == ' ') lastSpace_ = columns_ <= kPreviewColumns ? cut() : lastSpace_;
    add([&] { appendDocumentChar(text_, static_cast<unsigned char>(ch), true); });
  }
  void onSpecial(int32_t code, int32_t) override {
    if (code == VW_SPECIAL_TAB || code == VW_SPECIAL_BYTE7) {
      if (columns_ <= kPreviewColumns) lastSpace_ = cut();
      add([&] { text_ += ' '; });
    } else if (code == VW_SPECIAL_ESC3) {
      add([&] { text_ += "\u21b5"; });
    }
  }

  std::string preview() const {
    if (columns_ <= kPreviewColumns) return text_;
    // A word longer than the whole preview is cut where the preview ends.
    const size_t at = lastSpace_ > 0 ? lastSpace_ : fullCut_;
    return text_.substr(0, at) + "\u2026";
  }

  uint64_t characters = 0;

 private:
  static constexpr size_t kPreviewColumns = 48;

  size_t cut() const { return text_.size(); }

  template <typename Append>
  void add(Append append) {
    if (columns_ > kPreviewColumns) return;
    if (columns_ == kPreviewColumns) fullCut_ = text_.size();
    append();
    ++columns_;
  }

  std::string text_;
  size_t columns_ = 0;
  size_t lastSpace_ = 0;  // bytes of text_ before the last space within the preview
  size_t fullCut_ = 0;    // bytes of text_ in the preview's columns
};

// Reads chunks 0 to k - 1 and answers the restart point before chunk k.
std::string pointBefore(Session& s, uint64_t k, RestartPoint& point) {
  s.setSink(nullptr);
  s.setStopAtParagraphs(true);
  for (uint64_t i = 0; i < k; ++i) {
    if (s.readChunk() == ChunkEnd::End)
      return "no chunk " + std::to_string(k) + " (the document has " + std::to_string(i + 1) + " chunks)";
  }
  point = s.takePoint();
  return {};
}

// What the renderers are told of a document read to its end; the records'
// length fields say it, so a renderer may learn it before the read too.
Truncation damageOf(const std::optional<RecordCut>& cut) {
  Truncation t;
  if (cut) {
    t.endsInsideRecord = true;
    t.dataEnd = cut->dataEnd;
    t.recordStart = cut->recordStart;
  }
  return t;
}

// Where the lines of the whole document stand, from a read of its own.
std::string measurePage(const FilterLibrary& lib, const DocumentSource& source, PageExtent& extent) {
  PageMeter meter;
  DocumentBuilder builder(meter);
  std::unique_ptr<Session> session;
  if (std::string e = openDocument(lib, source, session); !e.empty()) return e;
  session->setSink(&builder);
  while (session->readChunk() != ChunkEnd::End) {
  }
  extent = meter.extent();
  return readFailure(*session);
}

}  // namespace

namespace {

class FactsCollector : public OutputSink {
 public:
  explicit FactsCollector(DocumentFacts& facts) : facts_(facts) {}
  void onChar(int32_t) override {
    content();
    ++facts_.characters;
  }
  void onChars(const unsigned char*, size_t count) override {
    content();
    facts_.characters += count;
  }
  void onSpecial(int32_t code, int32_t) override {
    content();
    facts_.specials.insert(code);
  }
  void onAttr(int32_t attr, int32_t on) override {
    if (on != 0) facts_.attributes.insert(attr);
  }
  void onParaMode(int32_t mode) override {
    if (mode != 1) facts_.paragraphModes.insert(mode);
  }
  void onTabsBegin() override { list_.clear(); }
  void onTabStop(const TabStopRec& stop) override { list_.push_back(stop); }
  void onTabsEnd() override {
    if (!fixed_) {
      tabs_ = list_;
      return;
    }
    for (const TabStopRec& later : list_)
      for (TabStopRec& first : facts_.tabs)
        if (first.position == later.position && later.type == VW_TAB_ALIGNED) first = later;
  }
  void onMargins(int32_t left, int32_t right) override {
    left_ = left;
    right_ = right;
  }
  void onSpacing(int32_t, int32_t height, int32_t, int32_t) override { spacing_ = height; }
  void onBreak(int32_t type, int32_t) override {
    if (type == VW_BREAK_PARAGRAPH) ++facts_.paragraphs;
  }
  // The layout in force when the first text arrives is the document's own;
  // what comes before it is the reader's starting state.
  void content() {
    if (fixed_) return;
    fixed_ = true;
    facts_.leftMargin = left_;
    facts_.rightMargin = right_;
    facts_.lineSpacing = spacing_;
    facts_.tabs = tabs_;
  }

 private:
  DocumentFacts& facts_;
  bool fixed_ = false;
  std::optional<int32_t> left_, right_, spacing_;
  std::vector<TabStopRec> tabs_, list_;
};

}  // namespace

std::string readFailure(const Session& s) {
  if (s.sinkFailure() != nullptr) return s.sinkFailure();
  return readError(s.ioError());
}

std::string openDocument(const FilterLibrary& lib, const DocumentSource& source,
                         std::unique_ptr<Session>& session, ReadWatcher* watcher) {
  std::string error;
  session = Session::create(lib, source, error);
  if (!session) return error;
  if (watcher != nullptr) session->watchReads(watcher);
  if (!session->open()) return openRefusal(*session);
  return {};
}

std::string renderDocument(const FilterLibrary& lib, const DocumentSource& source,
                           const RenderRequest& request, std::ostream& out, RenderOutcome* outcome) {
  // The length fields are walked through the bytes the read takes; the walk
  // outlives the sessions that tell it.
  RecordWalk walk;
  std::unique_ptr<Session> session;
  std::unique_ptr<TraceWriter> trace;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<DocumentBuilder> builder;
  std::unique_ptr<BackgroundSink> background;  // gone before the builder it feeds
  OutputSink* sink = nullptr;
  const uint64_t firstIndex = request.chunk.value_or(0);
  if (request.format == Format::Trace) {
    trace = std::make_unique<TraceWriter>(out);
    sink = trace.get();
  } else {
    renderer = makeRenderer(request.format, out, request.style);
    if (!renderer) return unsupportedFormatReason(request.format);
    builder = std::make_unique<DocumentBuilder>(*renderer, firstIndex);
    sink = builder.get();
    if (request.renderInBackground && secondThreadPays(request.format)) {
      background = std::make_unique<BackgroundSink>(*builder);
      sink = background.get();
    }
  }
  std::unique_ptr<FactsCollector> collector;
  std::unique_ptr<TeeSink> tee;
  if (outcome != nullptr && outcome->facts != nullptr) {
    *outcome->facts = DocumentFacts{};
    collector = std::make_unique<FactsCollector>(*outcome->facts);
    tee = std::make_unique<TeeSink>(*sink, *collector);
    sink = tee.get();
  }

  std::string error;
  session = Session::create(lib, source, error);
  if (!session) return error;
  session->watchReads(&walk);
  // The whole document's trace shows VwStreamSection's call too; a chunk
  // alone starts at its read.
  if (!request.chunk) session->setSink(sink);
  if (!session->open()) return openRefusal(*session);

  if (request.chunk) {
    // Find the chunk's restart point, then restore it in a fresh instance:
    // the random access a viewer makes when it jumps to a page.
    RestartPoint point;
    if (std::string e = pointBefore(*session, *request.chunk, point); !e.empty()) return e;
    if (std::string e = readFailure(*session); !e.empty()) return e;
    session.reset();
    if (std::string e = openDocument(lib, source, session); !e.empty()) return e;
    if (!session->restore(point)) return "cannot seek to the restart point";
    session->setSink(sink);
    session->watchReads(&walk);
  }

  DocumentInfo doc;
  doc.name = request.name;
  doc.metadata = request.metadata;
  if (renderer && renderer->measuresPage()) {
    PageExtent extent;
    if (std::string e = measurePage(lib, source, extent); !e.empty()) return e;
    doc.extent = extent;
  }
  doc.fileInfo = session->fileInfo();
  // What the renderer says of a cut document it learns before the first
  // paragraph: a format's head may carry it.
  const bool noted = notesDamage(request.format, request.style.damageNote);
  if (renderer && !request.chunk && (noted || hasMetadata(request.format))) {
    if (Truncation t = damageOf(findRecordCut(source)); t.endsInsideRecord) {
      doc.damage = t;
      doc.noteDamage = noted;
    }
  }
  out << request.heading;
  if (renderer) renderer->begin(doc);
  session->setStopAtParagraphs(request.chunked || request.chunk.has_value());
  uint64_t chunk = firstIndex;
  std::optional<Truncation> damage;  // known once the read reached the end of the data
  for (;;) {
    if (trace) trace->readStarted(chunk);
    const ChunkEnd end = session->readChunk();
    ++chunk;
    if (collector) ++outcome->facts->chunks;
    if (end == ChunkEnd::End) {
      damage = damageOf(walk.finish(source));
      if (outcome != nullptr) outcome->endsInsideRecord = damage->endsInsideRecord;
    }
    if (end == ChunkEnd::End || request.chunk) break;
  }
  if (collector) {
    collector->content();
    outcome->facts->isWordMarc = true;
    outcome->facts->fileInfo = doc.fileInfo;
    outcome->facts->endsInsideRecord = damage.has_value() && damage->endsInsideRecord;
  }
  // The builder on the second thread sees every call before the renderer
  // is told more; what it threw is told as the session tells it.
  const char* backgroundFailure = nullptr;
  if (background) {
    try {
      background->drain();
    } catch (...) {
      backgroundFailure = Session::failureOfSink();
    }
  }
  if (renderer && damage) renderer->damage(*damage);
  if (trace) trace->flush();
  if (renderer) renderer->end();
  if (std::string e = readFailure(*session); !e.empty()) return e;
  if (backgroundFailure != nullptr) return backgroundFailure;
  if (renderer)
    if (std::string e = renderer->failure(); !e.empty()) return e;
  out.flush();
  if (!out) return std::string(kCannotWriteOutput);
  return {};
}

bool secondThreadPays(Format f) { return f != Format::Text; }

std::string identifyDocument(const FilterLibrary& lib, const DocumentSource& source, bool& isWordMarc) {
  std::string error;
  isWordMarc = false;
  std::unique_ptr<Session> session = Session::create(lib, source, error);
  if (!session) return error;
  isWordMarc = session->open();
  return readFailure(*session);
}

std::string listChunks(const FilterLibrary& lib, const DocumentSource& source,
                       const std::function<void(const ChunkEntry&)>& onChunk) {
  std::unique_ptr<Session> session;
  if (std::string e = openDocument(lib, source, session); !e.empty()) return e;
  session->setStopAtParagraphs(true);
  for (uint64_t k = 0;; ++k) {
    ChunkCollector collector;
    ChunkEntry entry;
    entry.index = k;
    entry.point = session->takePoint();
    std::memcpy(&entry.streamPos, entry.point.data() + VW_SAVE_STREAM_POS, sizeof entry.streamPos);
    session->setSink(&collector);
    entry.endOfData = session->readChunk() == ChunkEnd::End;
    session->setSink(nullptr);
    entry.characters = collector.characters;
    entry.preview = collector.preview();
    onChunk(entry);
    if (entry.endOfData) break;
  }
  return readFailure(*session);
}

std::string describeDocument(const FilterLibrary& lib, const DocumentSource& source, DocumentFacts& facts) {
  facts = DocumentFacts{};
  std::string error;
  RecordWalk walk;  // through the bytes the read takes
  std::unique_ptr<Session> session = Session::create(lib, source, error);
  if (!session) return error;
  FactsCollector collector(facts);
  session->setSink(&collector);
  session->watchReads(&walk);
  facts.isWordMarc = session->open();
  if (!facts.isWordMarc) return readFailure(*session);
  facts.fileInfo = session->fileInfo();
  session->setStopAtParagraphs(true);
  do {
    ++facts.chunks;
  } while (session->readChunk() != ChunkEnd::End);
  collector.content();
  session->setSink(nullptr);
  facts.endsInsideRecord = walk.finish(source).has_value();
  return readFailure(*session);
}

}  // namespace wmhost
