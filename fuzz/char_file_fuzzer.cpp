// Fuzz target: the character file under a fuzzed sequence of seeks with
// every whence, tells and byte fetches over a fuzzed file, checked against a
// model that knows only the position and the file's bytes.
//
// Input: byte 0 holds the host's faults (bits 0-1: none, reads, tells or
// seeks fail at the call numbered by byte 1; bit 2: every later one fails
// too; bits 3-5: reads cut short); bytes 2-3 the file's length n
// (little-endian, cut to what follows); then n bytes of file; the rest are
// operations: 0 fetch, 1 tell, 2 seek (whence: 2 bytes, position: 4 bytes),
// 3 fetch a run (count: 1 byte).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_host.h"
#include "io/char_file.h"

namespace {

using namespace hostile;

// The character file as its users see it: a position, and past the end of
// the data a fetch that leaves the position one past the place it tried,
// where the next fetch tries again. Positions never wrap: one past 2^32 - 1
// is told as 2^32 - 1.
struct Model {
  const uint8_t* data;
  uint32_t size;
  uint64_t pos = 0;
  bool pastEnd = false;  // the last fetch found no data at pos - 1

  int16_t fetch() {
    const uint64_t at = pastEnd ? pos - 1 : pos;
    pos = at + 1;
    pastEnd = at >= size;
    return pastEnd ? int16_t{-1} : int16_t{data[at]};
  }
  void seekTo(uint32_t target) {
    pos = target;
    pastEnd = false;
  }
  uint32_t told() const { return pos > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(pos); }
};

uint32_t take(const uint8_t*& p, const uint8_t* end, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes && p < end; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t faults = data[0];
  const uint8_t callNumber = data[1];
  size_t length = static_cast<size_t>(data[2]) | (static_cast<size_t>(data[3]) << 8);
  if (length > size - 4) length = size - 4;
  const uint8_t* fileBytes = data + 4;
  const uint8_t* op = fileBytes + length;
  const uint8_t* end = data + size;

  FuzzFile file(fileBytes, length);
  file.whence2Allowed = true;
  switch (faults & 3) {
    case 1: file.failReadAt = callNumber; break;
    case 2: file.failTellAt = callNumber; break;
    case 3: file.failSeekAt = callNumber; break;
    default: break;
  }
  file.failsFrom = (faults & 4) != 0;
  static const uint32_t kLimits[8] = {0, 1, 3, 100, 2047, 0, 0, 0};
  file.readLimit = kLimits[(faults >> 3) & 7];

  // A failed read is the end of the data at that fetch, and a failed tell
  // is answered by seeking anyway, so the model holds with both. So it does
  // with one failed seek made by VwCharSeek: the next refill seeks again. A
  // seek that fails during a fetch, or seeks failing from then on, leave the
  // host file where the model cannot follow: from then on only the rules
  // are checked.
  bool modelHolds = true;
  Model model{fileBytes, static_cast<uint32_t>(length)};
  VwCharFile* cf = VwBlockToChar(file.block());
  require(cf != nullptr, "VwBlockToChar");

  // Enough to cross several buffers; more would only slow the search.
  constexpr uint32_t kMaxFetches = 6000;
  uint32_t fetches = 0;
  auto fetchOne = [&] {
    ++fetches;
    const uint32_t readsBefore = file.reads;
    const uint32_t seeksBefore = file.seeks;
    const int16_t got = wmf::vxgetc(cf);
    require(got >= -1 && got <= 255, "a fetch outside -1 to 255");
    require(file.reads - readsBefore <= 1, "one fetch made more than one host read");
    if (!modelHolds) return;
    if (file.seeks > seeksBefore && file.fails(file.seeks, file.failSeekAt)) {
      modelHolds = false;
      return;
    }
    const bool readFailed = file.reads > readsBefore && file.fails(file.reads, file.failReadAt);
    int16_t expected;
    if (readFailed) {
      // As if the data ended here.
      const uint64_t at = model.pastEnd ? model.pos - 1 : model.pos;
      model.pos = at + 1;
      model.pastEnd = true;
      expected = -1;
    } else {
      expected = model.fetch();
    }
    if (got != expected) {
      fail("fetch delivered " + std::to_string(got) + ", the model says " + std::to_string(expected));
    }
  };

  while (op < end) {
    const uint8_t code = *op++;
    switch (code & 3) {
      case 0:
        if (fetches < kMaxFetches) fetchOne();
        break;
      case 1: {
        const uint32_t told = VwCharTell(cf);
        if (modelHolds && told != model.told()) {
          fail("VwCharTell " + std::to_string(told) + ", the model says " + std::to_string(model.told()));
        }
        break;
      }
      case 2: {
        const auto whence = static_cast<int16_t>(take(op, end, 2));
        const uint32_t target = take(op, end, 4);
        const uint32_t seeksBefore = file.seeks;
        const uint32_t tellsBefore = file.tells;
        const int32_t result = VwCharSeek(cf, target, whence);
        require(result == 0 || result == -1, "VwCharSeek answered neither 0 nor -1");
        const bool seekFailed =
            file.failSeekAt != 0 && file.seeks > seeksBefore && file.fails(file.seeks, file.failSeekAt);
        const bool tellFailed =
            file.failTellAt != 0 && file.tells > tellsBefore && file.fails(file.tells, file.failTellAt);
        if (!modelHolds) break;
        if (seekFailed && (file.failsFrom || whence == 2)) {
          modelHolds = false;
          break;
        }
        uint32_t absolute = target;
        if (whence == 1) absolute = target + model.told();
        if (whence == 2) {
          if (tellFailed) {
            require(result == -1, "a whence-2 seek whose tell failed answered 0");
            require(VwCharTell(cf) == model.told(), "a failed whence-2 seek moved the position");
            break;
          }
          absolute = model.size + target;
        }
        if (seekFailed) {
          // The buffer is emptied and the position is the target all the
          // same; the next refill tries the host's seek again.
          require(result == -1, "a seek the host failed answered 0");
        } else {
          require(result == 0, "a seek the host did not fail answered -1");
        }
        model.seekTo(absolute);
        require(VwCharTell(cf) == absolute, "VwCharTell after a seek is not the target");
        break;
      }
      case 3: {
        const uint32_t count = take(op, end, 1);
        for (uint32_t i = 0; i < count * 8 && fetches < kMaxFetches; ++i) fetchOne();
        break;
      }
    }
  }

  require(VwCharToBlock(cf) == file.block(), "VwCharToBlock gave back another file");
  return 0;
}
