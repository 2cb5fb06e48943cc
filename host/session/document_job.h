// What wmview does with one document, as functions the CLI, the Python
// package, the browser and the tests call: render it in a format, identify
// it, list its chunks. The document is a path, bytes or a caller's file
// object. Each answers "" on success or the reason of the failure, without
// the file name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/forensics/identification.h"
#include "host/render/renderer.h"
#include "host/session/loader.h"
#include "host/session/session.h"
#include "host/sources/document_source.h"

namespace wmhost {

struct RenderRequest {
  Format format = Format::Text;
  RenderStyle style;
  // Stop at every paragraph end, as a viewer reads (one VwStreamRead per
  // chunk); otherwise one read takes the whole document.
  bool chunked = false;
  // Render chunk K alone, by restoring its restart point in a fresh instance.
  std::optional<uint64_t> chunk;
  std::string name;  // the title in HTML and the name in JSON
  // Name and value pairs HTML carries as meta elements in its head.
  std::vector<std::pair<std::string, std::string>> metadata;
  // Written before the rendering, once the document is known to open: the
  // line that names it among several.
  std::string heading;
  // May build and render on a second thread while the first reads (see
  // host/session/background_sink.h), for the formats where that pays
  // (secondThreadPays): only for an output stream any thread may write.
  bool renderInBackground = false;
};

// A session over the source, opened: "" when it holds a WordMARC document.
// `watcher`, when given, is told every byte the session's reads take, from
// its first (host/forensics/truncation.h's RecordWalk rides on them).
std::string openDocument(const FilterLibrary& lib, const DocumentSource& source,
                         std::unique_ptr<Session>& session, ReadWatcher* watcher = nullptr);
// "read error (...)" when a read, seek or tell on the document failed;
// kTooLargeReason when a caller's file went on past the format's limit.
std::string readFailure(const Session& s);

struct DocumentFacts;

// What a rendering found out about the document besides its content.
struct RenderOutcome {
  // The data ended inside a record (see host/forensics/truncation.h); known
  // only when the rendering read to the end of the data.
  bool endsInsideRecord = false;
  // When set, filled from the same read with what describeDocument finds
  // (its chunks are the reads the rendering made), so that a caller who
  // needs both reads the document once.
  DocumentFacts* facts = nullptr;
};

// The warning a tool gives for such a document, after its name.
inline constexpr const char* kEndsInsideRecord = "is cut short: it ends inside a record";

std::string renderDocument(const FilterLibrary& lib, const DocumentSource& source,
                           const RenderRequest& request, std::ostream& out, RenderOutcome* outcome = nullptr);

// Whether a second thread that builds and renders `f` saves more than
// handing it every call costs. Not for text: its renderer costs less than
// the hand-over, so two threads take more CPU and no less time (bench/run's
// peer comparison, -j 1 against the default).
bool secondThreadPays(Format f);

// Sets `isWordMarc`; fails only when the file cannot be read.
std::string identifyDocument(const FilterLibrary& lib, const DocumentSource& source, bool& isWordMarc);

struct ChunkEntry {
  uint64_t index = 0;
  RestartPoint point{};     // taken before the chunk's read
  uint32_t streamPos = 0;   // the position held in the point
  bool endOfData = false;   // the read ended at the end of the data
  uint64_t characters = 0;  // SoChar calls in the chunk
  std::string preview;      // its first characters, as UTF-8
};

// Reads the document chunk by chunk and reports each chunk as it ends.
std::string listChunks(const FilterLibrary& lib, const DocumentSource& source,
                       const std::function<void(const ChunkEntry&)>& onChunk);

// What `wmview info FILE` tells of a document: what the filter made of it
// and which of its features occur.
struct DocumentFacts {
  bool isWordMarc = false;
  VwFileInfo fileInfo{};
  uint64_t paragraphs = 0;  // paragraph ends
  uint64_t chunks = 0;      // reads that stop at every paragraph end
  uint64_t characters = 0;  // SoChar calls
  // The layout in force at the first text, as the first format record sets it.
  std::optional<int32_t> leftMargin, rightMargin, lineSpacing;
  // The first tab list; a stop the document's decimal tabs later align on
  // is shown aligned.
  std::vector<TabStopRec> tabs;
  std::set<int32_t> attributes;      // attribute codes switched on
  std::set<int32_t> specials;        // special character codes
  std::set<int32_t> paragraphModes;  // modes other than normal that occur
  bool endsInsideRecord = false;     // the data ended inside a record (host/forensics/truncation.h)
};

// Reads the whole document once, a chunk at a time. Fails only when the
// document cannot be read; a file that is not WordMARC answers "" with
// isWordMarc false.
std::string describeDocument(const FilterLibrary& lib, const DocumentSource& source, DocumentFacts& facts);

}  // namespace wmhost
