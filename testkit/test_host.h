// A host for tests: an instance over an in-memory file with recording
// output routines, and the calling sequence as small steps.
#pragma once

#include <array>
#include <cstdint>

#include "testkit/memory_file.h"
#include "testkit/recorder.h"
#include "writer/doc_builder.h"

namespace wmt {

// The tests write their documents with the writer, in its own namespace.
using wmwriter::Bytes;
using wmwriter::DocBuilder;
using wmwriter::Format;

using RestartPoint = std::array<uint8_t, VW_SAVE_DATA_BYTES>;

class TestHost {
 public:
  explicit TestHost(Bytes document);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // VwStreamOpen; answers its result.
  int32_t open();
  // One VwStreamRead; answers the calls it made.
  Calls read();
  // Reads until a read ends at the end of the data (the break routine
  // answers 1 at the end of the data). At most `maxReads` reads.
  Calls readToEnd(int maxReads = 100000);

  RestartPoint takePoint();                    // VwStreamTell, then VwGetData
  int16_t restore(const RestartPoint& point);  // VwSetData, then VwStreamSeek

  // The last read ended at the end of the data.
  bool atEnd() const { return lastBreakType_ == VW_BREAK_END; }

  MemoryFile file;  // strict: every test checks the host-file contract
  Recorder rec;
  VwProc* proc = nullptr;
  VwCharFile* cf = nullptr;
  VwFileInfo info{};

 private:
  void checkContract() const;
  int32_t lastBreakType_ = 0;
};

// The state block of an instance, as the host sees it.
RestartPoint stateOf(VwProc* proc);

}  // namespace wmt
