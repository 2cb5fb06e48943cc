// Small helpers the reader's tests share: the opening prologue, reading a
// built document with given break answers, fields of a state block.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "testkit/test_host.h"

namespace wmt {

// What the first read after the open announces before any text.
inline const Calls kOpeningPrologue = {SoSpacing(3, 240, 0, 0), SoIndents(0, 0, 0), SoMargins(0, 9216)};

inline Calls concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The opening prologue, then `body`.
inline Calls afterOpening(const Calls& body) { return concat({kOpeningPrologue, body}); }

// A document that starts with an empty format record, then `body`'s records.
inline Bytes withEmptyFormat(const DocBuilder& body) {
  DocBuilder head;
  head.format(Format());
  Bytes out = head.build();
  const Bytes rest = body.build();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The output of an empty format record at offset 0: nothing. Its record is 9
// bytes long, so the body's first record starts at offset 9.
inline constexpr uint32_t kEmptyFormatRecordBytes = 9;

// Opens the document and makes one read with the given break answers.
inline Calls readOnce(const Bytes& doc, std::function<int32_t(int32_t)> onBreak = Recorder::stopAtEnd()) {
  TestHost host(doc);
  if (host.open() != 0) throw std::runtime_error("the open failed");
  host.rec.onBreak = std::move(onBreak);
  return host.read();
}

// The first `n` calls dropped (a prologue already checked elsewhere).
inline Calls dropFirst(Calls calls, size_t n) {
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(n, calls.size())));
  return calls;
}

// Fields of a state block, in the machine's byte order.
template <typename T>
inline T fieldAt(const RestartPoint& block, size_t offset) {
  T value;
  std::memcpy(&value, block.data() + offset, sizeof value);
  return value;
}
template <typename T>
inline void setFieldAt(RestartPoint& block, size_t offset, T value) {
  std::memcpy(block.data() + offset, &value, sizeof value);
}

// Offsets of the state block that tests look at.
namespace block {
inline constexpr size_t kStreamPos = 0;
inline constexpr size_t kFmtRecPos = 4;
inline constexpr size_t kTabRecPos = 8;
inline constexpr size_t kAttr2On = 12;
inline constexpr size_t kAttr4On = 13;
inline constexpr size_t kAttr11On = 14;
inline constexpr size_t kAttr10On = 15;
inline constexpr size_t kAttr3On = 16;
inline constexpr size_t kReaderFlags = 17;  // bit 0 tab scan done, 1 paragraph mode to close, 2 tab kinds
inline constexpr size_t kTabIndex = 18;
inline constexpr size_t kReserved20 = 20;
inline constexpr size_t kSoftBreakArmed = 22;
inline constexpr size_t kLineSpacing = 24;
inline constexpr size_t kRecRemain = 26;
inline constexpr size_t kLeftMargin = 28;
inline constexpr size_t kRightMargin = 32;
inline constexpr size_t kIndent = 36;
inline constexpr size_t kTabAlignChar = 40;
inline constexpr size_t kDecimalTabBits = 140;
}  // namespace block

inline constexpr uint8_t kFlagTabScanDone = 1;
inline constexpr uint8_t kFlagParaModeToClose = 2;
inline constexpr uint8_t kFlagTabKinds = 4;

// A tab stop as the filter announces it (the leader is always a space).
inline Call stopLine(int type, int align, uint32_t pos) {
  return SoTabStop(static_cast<uint16_t>(type), static_cast<uint16_t>(align), 32, pos);
}

// A whole tab-stop list as announced: begin, the stops, end.
inline Calls tabList(std::initializer_list<Call> stops) {
  Calls out{SoTabsBegin()};
  out.insert(out.end(), stops.begin(), stops.end());
  out.push_back(SoTabsEnd());
  return out;
}

}  // namespace wmt
