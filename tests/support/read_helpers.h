// Small helpers the reader's tests share: the opening prologue, reading a
// built document with given break answers, fields of a state block.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "testkit/test_host.h"

namespace wmt {

// What the first read after the open announces before any text.
inline const Lines kOpeningPrologue = {"SoSpacing 3 240 0 0", "SoIndents 0 0 0", "SoMargins 0 9216"};

inline Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The opening prologue, then `body`.
inline Lines afterOpening(const Lines& body) { return concat({kOpeningPrologue, body}); }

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
inline Lines readOnce(const Bytes& doc, std::function<int32_t(int32_t)> onBreak = Recorder::stopAtEnd()) {
  TestHost host(doc);
  if (host.open() != 0) return {"open failed"};
  host.rec.onBreak = std::move(onBreak);
  return host.read();
}

// The first `n` lines dropped (a prologue already checked elsewhere).
inline Lines dropFirst(Lines lines, size_t n) {
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size())));
  return lines;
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

// The recorder's line for a tab stop.
inline std::string stopLine(int type, int align, uint32_t pos) {
  return "SoTabStop type=" + std::to_string(type) + " align=" + std::to_string(align) +
         " leader=32 pos=" + std::to_string(pos);
}

// A whole tab-stop list as announced: begin, the stops, end.
inline Lines tabList(std::initializer_list<std::string> stops) {
  Lines out{"SoTabsBegin"};
  out.insert(out.end(), stops.begin(), stops.end());
  out.push_back("SoTabsEnd");
  return out;
}

}  // namespace wmt
