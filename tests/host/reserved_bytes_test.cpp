// The host reads the state block only as the published layout names it:
// through a filter that fills every reserved byte of the blocks it hands
// out with 0xA5 (testkit/reserved_bytes_filter.cpp), every sample, whole and
// cut at every length, gives the same output and the same damage as through
// the real filter, read straight through and by restart points.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/render/render_trace.h"
#include "host/session/document_job.h"
#include "testkit/reserved_state_bytes.h"
#include "tests/host/host_fixtures.h"

using hostt::readFile;
using hostt::runWmview;
using hostt::samples;
using hostt::ScratchDir;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

const wmhost::FilterLibrary& wrapped() {
  static const std::unique_ptr<wmhost::FilterLibrary> lib = hostt::loadLibrary(WMF_RESERVED_A5_FILTER_PATH);
  return *lib;
}

// A document as one library reads it.
struct Reading {
  std::string json;  // straight through; its damage included
  bool endsInsideRecord = false;
  std::string jsonChunked;  // stopping at every paragraph
  std::string byPoints;     // each chunk from its restart point in a fresh instance
  std::vector<wmhost::RestartPoint> points;
};

std::string render(const wmhost::FilterLibrary& lib, const wmhost::DocumentSource& source, bool chunked,
                   bool* endsInsideRecord) {
  wmhost::RenderRequest request;
  request.format = wmhost::Format::Json;
  request.chunked = chunked;
  std::ostringstream out;
  wmhost::RenderOutcome outcome;
  const std::string e = wmhost::renderDocument(lib, source, request, out, &outcome);
  if (endsInsideRecord != nullptr) *endsInsideRecord = outcome.endsInsideRecord;
  return e.empty() ? out.str() : "failed: " + e;
}

Reading readWith(const wmhost::FilterLibrary& lib, const std::string& doc) {
  const wmhost::DocumentSource source = wmhost::DocumentSource::memory(doc.data(), doc.size());
  Reading r;
  r.json = render(lib, source, false, &r.endsInsideRecord);
  r.jsonChunked = render(lib, source, true, nullptr);

  std::unique_ptr<wmhost::Session> first;
  if (!wmhost::openDocument(lib, source, first).empty()) return r;
  first->setStopAtParagraphs(true);
  do {
    r.points.push_back(first->takePoint());
  } while (first->readChunk() != wmhost::ChunkEnd::End);
  std::ostringstream trace;
  for (const wmhost::RestartPoint& point : r.points) {
    std::unique_ptr<wmhost::Session> fresh;
    EXPECT_EQ(wmhost::openDocument(lib, source, fresh), "");
    EXPECT_TRUE(fresh->restore(point));
    wmhost::TraceWriter writer(trace);
    fresh->setSink(&writer);
    fresh->setStopAtParagraphs(true);
    fresh->readChunk();
    fresh->setSink(nullptr);
  }
  r.byPoints = trace.str();
  return r;
}

// The wrapper is in force: its points differ from the real ones in the
// reserved bytes alone, each of which reads 0xA5.
TEST(ReservedStateBytes, TheWrapperFillsThemAndNothingElse) {
  for (const fs::path& sample : samples()) {
    SCOPED_TRACE(sample.filename().string());
    const std::string doc = readFile(sample);
    const Reading real = readWith(hostt::library(), doc);
    const Reading a5 = readWith(wrapped(), doc);
    ASSERT_EQ(a5.points.size(), real.points.size());
    ASSERT_GT(real.points.size(), 1u);
    for (size_t k = 0; k < real.points.size(); ++k) {
      for (size_t i = 0; i < VW_SAVE_DATA_BYTES; ++i) {
        const bool reserved =
            std::find(wmtestkit::kReservedStateBytes.begin(), wmtestkit::kReservedStateBytes.end(), i) !=
            wmtestkit::kReservedStateBytes.end();
        if (reserved) {
          EXPECT_EQ(a5.points[k][i], wmtestkit::kReservedFill) << "point " << k << " byte " << i;
        } else {
          EXPECT_EQ(a5.points[k][i], real.points[k][i]) << "point " << k << " byte " << i;
        }
      }
    }
  }
}

TEST(ReservedStateBytes, EverySampleWholeAndCutReadsAlikeThroughTheWrapper) {
  for (const fs::path& sample : samples()) {
    const std::string whole = readFile(sample);
    size_t cut = 0;
    for (size_t n = whole.size(); n >= 1; --n) {
      SCOPED_TRACE(sample.filename().string() + " cut to " + std::to_string(n) + " bytes");
      const std::string doc = whole.substr(0, n);
      const Reading real = readWith(hostt::library(), doc);
      const Reading a5 = readWith(wrapped(), doc);
      EXPECT_EQ(a5.json, real.json);
      EXPECT_EQ(a5.endsInsideRecord, real.endsInsideRecord);
      EXPECT_EQ(a5.jsonChunked, real.jsonChunked);
      EXPECT_EQ(a5.byPoints, real.byPoints);
      if (n == whole.size()) {
        EXPECT_FALSE(real.endsInsideRecord);
      }
      cut += real.endsInsideRecord ? 1 : 0;
      if (HasFailure()) return;
    }
    EXPECT_GT(cut, whole.size() / 2) << "most cuts fall inside a record";
  }
}

// The same through wmview: its text, its warning and, under --strict, its
// status.
TEST(ReservedStateBytes, WmviewSaysTheSameThroughTheWrapper) {
  ScratchDir dir;
  for (const fs::path& sample : samples()) {
    const std::string whole = readFile(sample);
    for (const size_t n : {whole.size(), whole.size() - 3}) {
      SCOPED_TRACE(sample.filename().string() + " of " + std::to_string(n) + " bytes");
      const fs::path file = dir / sample.filename().string();
      writeFile(file, whole.substr(0, n));
      for (const char* format : {"text", "json"}) {
        const std::vector<std::string> args = {"--strict", "-f", format, file.string()};
        std::vector<std::string> throughA5 = {"--filter", WMF_RESERVED_A5_FILTER_PATH};
        throughA5.insert(throughA5.end(), args.begin(), args.end());
        const hostt::RunResult real = runWmview(args, dir.path());
        const hostt::RunResult a5 = runWmview(throughA5, dir.path());
        EXPECT_EQ(a5.status, real.status);
        EXPECT_EQ(a5.out, real.out);
        EXPECT_EQ(a5.err, real.err);
        EXPECT_EQ(real.status, n == whole.size() ? 0 : 1) << real.err;
      }
    }
  }
}

}  // namespace
