/*
 * Builds the bytes in memory in two stages. Format only gathers sub-record bytes, which
 * DocBuilder::format() copies into a record of their own. The DocBuilder calls append to current_
 * without checking its size. record() wraps that data in a length field and trailer and moves it
 * to done_, so data over the limit throws when the record is closed, not when it is added.
 */
#include "writer/doc_builder.h"

#include <stdexcept>

#include "format/codes.h"

namespace wmwriter {
namespace {

using namespace wmformat;

// High byte first: 300 goes out as 1, 44.
void putU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

Format& Format::tabs(const std::vector<uint16_t>& columns) {
  return tabCount(static_cast<uint8_t>(columns.size()), columns);
}

// The count is written as given and not compared with the columns, so a sub-record can announce
// more or fewer stops than it carries.
Format& Format::tabCount(uint8_t count, const std::vector<uint16_t>& columns) {
  body_.push_back(kSubTabs);
  body_.push_back(count);
  for (uint16_t c : columns) putU16(body_, c);
  return *this;
}

Format& Format::margins(const std::vector<uint16_t>& columns) {
  body_.push_back(kSubMargins);
  body_.push_back(static_cast<uint8_t>(columns.size()));
  for (uint16_t c : columns) putU16(body_, c);
  return *this;
}

Format& Format::lineSpacing(uint8_t lines) {
  body_.insert(body_.end(), {kSubLineSpacing, 0, 0, lines});
  return *this;
}

Format& Format::halfLineSpacing(uint8_t halfLines) {
  body_.insert(body_.end(), {kSubHalfLineSpacing, 0, 0, halfLines});
  return *this;
}

// Each character takes two bytes, a zero first, and the count is of characters: one '.' gives 1,
// 0, 46 after the code.
Format& Format::alignChars(const std::vector<uint8_t>& chars) {
  body_.push_back(kSubAlignChars);
  body_.push_back(static_cast<uint8_t>(chars.size()));
  for (uint8_t ch : chars) body_.insert(body_.end(), {0, ch});
  return *this;
}

Format& Format::skipped(uint8_t code, const std::vector<uint16_t>& values) {
  body_.push_back(code);
  body_.push_back(static_cast<uint8_t>(values.size()));
  for (uint16_t v : values) putU16(body_, v);
  return *this;
}

Format& Format::linesPerPage() {
  body_.insert(body_.end(), {kSubLinesPerPage, 0, 0, 66});
  return *this;
}

Format& Format::superscript() {
  body_.insert(body_.end(), {kSubSuperscript, 0, 0, 0, 0, 0});
  return *this;
}

// Four zero bytes come between the code and the 16-bit text length; "AB" ends as 0, 2, 'A', 'B'.
Format& Format::header(std::string_view text) {
  body_.insert(body_.end(), {kSubHeader, 0, 0, 0, 0});
  putU16(body_, static_cast<uint16_t>(text.size()));
  body_.insert(body_.end(), text.begin(), text.end());
  return *this;
}

Format& Format::raw(std::initializer_list<uint8_t> bytes) {
  body_.insert(body_.end(), bytes);
  return *this;
}

DocBuilder& DocBuilder::text(std::string_view s) {
  current_.insert(current_.end(), s.begin(), s.end());
  return *this;
}

DocBuilder& DocBuilder::byte(uint8_t b) {
  current_.push_back(b);
  return *this;
}

DocBuilder& DocBuilder::bytes(const Bytes& b) {
  current_.insert(current_.end(), b.begin(), b.end());
  return *this;
}

DocBuilder& DocBuilder::bytes(std::initializer_list<uint8_t> b) {
  current_.insert(current_.end(), b);
  return *this;
}

DocBuilder& DocBuilder::paragraphEnd(bool closeRecord) {
  byte(kParagraphEnd);
  if (closeRecord) record();
  return *this;
}

DocBuilder& DocBuilder::escape(uint8_t type, std::initializer_list<uint8_t> params) {
  return escape(type, Bytes(params));
}

// The length byte counts the type as well as the parameters, so number(), with two parameter
// bytes, gets 3.
DocBuilder& DocBuilder::escape(uint8_t type, const Bytes& params) {
  return escapeWithLength(static_cast<uint8_t>(1 + params.size()), type, params);
}

DocBuilder& DocBuilder::escapeWithLength(uint8_t length, uint8_t type, const Bytes& params) {
  current_.insert(current_.end(), {kEscape, length, type});
  return bytes(params);
}

// The selector counts as a parameter: three characters give a length byte of 5.
DocBuilder& DocBuilder::shifted(uint8_t selector, std::string_view chars) {
  Bytes params{selector};
  params.insert(params.end(), chars.begin(), chars.end());
  return escape(kEscShiftedRun, params);
}

DocBuilder& DocBuilder::armSoftEnd() {
  escape(kEscArmSoftEnd, {});
  return record();
}

// The first record() keeps earlier text out of the format record. It also uses up a pending
// lyingLength(), which therefore never reaches the format record itself.
DocBuilder& DocBuilder::format(const Format& f, uint8_t lengthByte) {
  record();
  current_.insert(current_.end(), {kEscape, lengthByte, kEscFormatRecord, 0, 0});
  bytes(f.bytes());
  return record();
}

// A pending false length closes a record even without data, leaving just the length field and
// trailer. The reset limits it to that one record.
DocBuilder& DocBuilder::record() {
  if (!current_.empty() || lyingLength_) closeRecord(done_, current_, lyingLength_);
  current_.clear();
  lyingLength_.reset();
  return *this;
}

DocBuilder& DocBuilder::lyingLength(uint16_t length) {
  lyingLength_ = length;
  return *this;
}

DocBuilder& DocBuilder::rawBytes(const Bytes& b) {
  record();
  done_.insert(done_.end(), b.begin(), b.end());
  return *this;
}

// The limit applies to the real data size, even under a false length, and is checked before
// anything is written, so a throw leaves `out` as it was.
void DocBuilder::closeRecord(Bytes& out, const Bytes& data, std::optional<uint16_t> length) const {
  if (data.size() > kMaxRecordData) throw std::length_error("a record holds at most 1531 data bytes");
  putU16(out, length.value_or(static_cast<uint16_t>(data.size() + kRecordOverhead)));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), kTrailer.begin(), kTrailer.end());
}

// Closes the open record in a copy, so the builder is unchanged and can go on adding to that
// record.
Bytes DocBuilder::build() const {
  Bytes out = done_;
  if (!current_.empty() || lyingLength_) closeRecord(out, current_, lyingLength_);
  return out;
}

// The open record and any pending false length stay behind. Adding to taken_ keeps
// openRecordOffset() steady: with 100 bytes handed over and 20 closed since, it gives 120.
Bytes DocBuilder::takeClosed() {
  Bytes closed;
  closed.swap(done_);
  taken_ += closed.size();
  return closed;
}

size_t DocBuilder::openRecordOffset() const { return taken_ + done_.size(); }

Bytes recordOf(const Bytes& data) {
  Bytes out;
  putU16(out, static_cast<uint16_t>(data.size() + kRecordOverhead));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), kTrailer.begin(), kTrailer.end());
  return out;
}

}  // namespace wmwriter
