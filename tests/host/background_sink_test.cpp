// Building and rendering on a second thread: the wrapped sink sees exactly
// the calls, in order, that it would see directly; a sink that throws is
// reported on the reading thread; and a rendering made that way is the
// same, byte for byte, as one made on one thread.
#include "host/session/background_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <sstream>
#include <thread>

#include "host/session/document_job.h"
#include "testkit/random_document.h"
#include "tests/host/host_fixtures.h"

using namespace wmhost;
using hostt::library;

namespace {

// Every call as a value, a run's characters one SoChar each, so that two
// streams compare whatever runs they were cut into; and the thread that
// made the calls.
class Record : public OutputSink {
 public:
  void onChars(const unsigned char* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) note(calls::SoChar(bytes[i]));
  }
  void onChar(int32_t ch) override { note(calls::SoChar(ch)); }
  void onCall(const Call& call) override { note(call); }

  std::vector<Call> calls;
  std::thread::id lastThread;
  size_t throwAt = SIZE_MAX;  // the call (counted from 0) that throws

 private:
  void note(const Call& call) {
    lastThread = std::this_thread::get_id();
    if (calls.size() == throwAt) throw std::bad_alloc();
    calls.push_back(call);
  }
};

// A stream of calls: `runs` runs of `runLength` characters, each followed by
// calls of other kinds now and then and a character above 255.
struct Stream {
  const char* name;
  size_t runs;
  size_t runLength;
};

void make(OutputSink& sink, const Stream& s) {
  std::vector<unsigned char> run(s.runLength);
  for (size_t r = 0; r < s.runs; ++r) {
    for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<unsigned char>((r * 31 + i) & 0xff);
    sink.onChars(run.data(), run.size());
    sink.onCall(calls::SoSpecial(static_cast<int32_t>(r % 12), 1));
    if (r % 7 == 0) sink.onChar(0x2022);
    if (r % 5 == 0) sink.onCall(calls::SoTabStop(1, '.', 0, static_cast<uint32_t>(r)));
    // Arguments the blocks keep in 64 bits, negative ones, and a 0 before
    // one that is not.
    if (r % 11 == 0) sink.onCall(calls::SoTabStop(1, '.', 0, 0xfffffff0u));
    if (r % 13 == 0) sink.onCall(calls::SoTabStop(nullptr));
    if (r % 17 == 0) sink.onCall(calls::SoIndents(0, 0, -7));
    // The widest arguments each way, and a routine number beyond a byte.
    if (r % 19 == 0) sink.onCall(Call{VW_SO_SPACING, {INT64_MIN, INT64_MAX, -1, 1, INT64_MIN + 1}});
    if (r % 23 == 0) sink.onCall(Call{300, {0, 0, 0, 0, 9}});
    if (r % 3 == 0) sink.onCall(calls::SoBreak(VW_BREAK_PARAGRAPH, 0));
  }
}

constexpr Stream kStreams[] = {
    {"nothing", 0, 0},
    {"a few calls, well inside one block", 3, 20},
    {"runs the reader's size, over many blocks", 400, 4096},
    {"one run longer than a block", 1, 300000},
    {"calls without characters", 20000, 0},
};

TEST(BackgroundSink, TheTargetSeesEveryCallInOrder) {
  for (const Stream& s : kStreams) {
    Record direct;
    make(direct, s);
    Record target;
    {
      BackgroundSink background(target);
      make(background, s);
      background.drain();
      EXPECT_EQ(target.calls, direct.calls) << s.name;
      make(background, s);  // goes on after a drain
    }
    // The destructor hands on what came after the drain.
    EXPECT_EQ(target.calls.size(), 2 * direct.calls.size()) << s.name;
  }
}

TEST(BackgroundSink, ALargeStreamIsReplayedOnAnotherThreadASmallOneHere) {
  Record small;
  BackgroundSink a(small);
  make(a, kStreams[1]);
  a.drain();
  EXPECT_EQ(small.lastThread, std::this_thread::get_id());

  Record large;
  BackgroundSink b(large);
  make(b, kStreams[2]);
  b.drain();
  EXPECT_NE(large.lastThread, std::this_thread::get_id());
}

TEST(BackgroundSink, ATargetThatThrowsIsReportedOnTheReadingThread) {
  for (size_t throwAt : {size_t{10}, size_t{500000}}) {
    Record target;
    target.throwAt = throwAt;
    BackgroundSink background(target);
    bool thrown = false;
    try {
      make(background, kStreams[2]);
      background.drain();
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown) << throwAt;
    // Nothing after the call that threw reaches the target, and the sink
    // stays usable: more calls and a drain neither throw nor deliver.
    EXPECT_EQ(target.calls.size(), throwAt);
    make(background, kStreams[2]);
    background.drain();
    EXPECT_EQ(target.calls.size(), throwAt);
  }
}

std::string render(const DocumentSource& source, RenderRequest request, bool background) {
  request.renderInBackground = background;
  std::ostringstream out;
  RenderOutcome outcome;
  const std::string e = renderDocument(library(), source, request, out, &outcome);
  return e + "|" + std::to_string(outcome.endsInsideRecord) + "|" + out.str();
}

TEST(BackgroundSink, RenderingsAreTheSameAsOnOneThread) {
  // Large enough to start the thread (its calls fill several blocks).
  wmwriter::Bytes large = randomdoc::typical(size_t{1} << 20, 7);
  wmwriter::Bytes cut(large.begin(), large.end() - 37);  // ends inside a record
  const struct {
    const char* name;
    wmwriter::Bytes bytes;
  } documents[] = {{"large", large}, {"cut", cut}, {"small", randomdoc::prose(3)}};
  for (const auto& d : documents) {
    for (Format f : {Format::Text, Format::Html, Format::Markdown, Format::Json, Format::Pandoc}) {
      for (bool chunked : {false, true}) {
        RenderRequest request;
        request.format = f;
        request.chunked = chunked;
        const DocumentSource source = DocumentSource::memory(d.bytes.data(), d.bytes.size());
        EXPECT_EQ(render(source, request, true), render(source, request, false))
            << d.name << " -f " << formatName(f) << (chunked ? " --chunked" : "");
      }
    }
  }
}

}  // namespace
