// Writes WordMARC bytes from a readable description: records (length field,
// data, trailer), escapes by type and parameters, format records with their
// sub-records, text with the control bytes 4, 8, 9 and 13.
//
//   DocBuilder doc;
//   doc.format(Format().tabs({5, 10}).margins({5, 60}));
//   doc.text("Total").decimalTab().text("12.50").paragraphEnd();
//   std::vector<uint8_t> bytes = doc.build();
//
// Data goes into the open record; record() closes it and opens the next
// (build() closes the last). A record holds at most 1531 data bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "format/codes.h"

namespace wmwriter {

using Bytes = std::vector<uint8_t>;

// The sub-records of a format record, in the order they are added.
class Format {
 public:
  Format& tabs(const std::vector<uint16_t>& columns);                     // code 1
  Format& tabCount(uint8_t count, const std::vector<uint16_t>& columns);  // code 1, any count
  Format& margins(const std::vector<uint16_t>& columns);                  // code 2: left, right, ...
  Format& lineSpacing(uint8_t lines);                                     // code 3: in lines
  Format& halfLineSpacing(uint8_t halfLines);                             // code 8: in half-lines
  Format& alignChars(const std::vector<uint8_t>& chars);                  // code 7: one per stop
  Format& skipped(uint8_t code, const std::vector<uint16_t>& values);     // codes 4, 6, 0, 11+
  Format& linesPerPage();                                                 // code 5: 3 bytes
  Format& superscript();                                                  // code 9: 5 bytes
  Format& header(std::string_view text);                                  // code 10
  Format& raw(std::initializer_list<uint8_t> bytes);
  const Bytes& bytes() const { return body_; }

 private:
  Bytes body_;
};

class DocBuilder {
 public:
  DocBuilder& text(std::string_view s);
  DocBuilder& byte(uint8_t b);
  DocBuilder& bytes(const Bytes& b);
  DocBuilder& bytes(std::initializer_list<uint8_t> b);

  DocBuilder& tab() { return byte(wmformat::kTab); }
  DocBuilder& decimalTab() { return byte(wmformat::kDecimalTab); }
  DocBuilder& softEnd() { return byte(wmformat::kSoftParagraphEnd); }
  // Byte 13 and, by default, the end of the record: a paragraph per record.
  DocBuilder& paragraphEnd(bool closeRecord = true);

  // ESC, length (1 + parameters unless given), type, parameters.
  DocBuilder& escape(uint8_t type, std::initializer_list<uint8_t> params = {});
  DocBuilder& escape(uint8_t type, const Bytes& params);
  DocBuilder& escapeWithLength(uint8_t length, uint8_t type, const Bytes& params);

  // Escapes by what they do.
  DocBuilder& attr4On() { return escape(wmformat::kEscAttr4On, {0}); }
  DocBuilder& attr4Off() { return escape(wmformat::kEscAttr4Off, {0}); }
  DocBuilder& charAttrs(uint8_t flags, char ch) {
    return escape(wmformat::kEscCharAttrs, {flags, static_cast<uint8_t>(ch)});
  }
  DocBuilder& shifted(uint8_t selector, std::string_view chars);  // type 8
  DocBuilder& attr12Char(char ch) { return escape(wmformat::kEscAttr12Char, {1, static_cast<uint8_t>(ch)}); }
  DocBuilder& number(uint16_t value) {
    return escape(wmformat::kEscNumber, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
  }
  DocBuilder& lineEnd() { return escape(wmformat::kEscLineBreak, {}); }
  DocBuilder& armSoftEnd();  // type 11: ends the record
  DocBuilder& paraMode() { return escape(wmformat::kEscParaMode, {0, 0}); }
  DocBuilder& indent(uint8_t columns) { return escape(wmformat::kEscIndent, {0, columns}); }
  DocBuilder& embedded(char ch) { return escape(wmformat::kEscEmbeddedChar, {static_cast<uint8_t>(ch)}); }

  // A format record: its own record, closed after it. The length byte is
  // 0 unless given.
  DocBuilder& format(const Format& f, uint8_t lengthByte = 0);

  // Closes the open record (if it holds data) and opens the next.
  DocBuilder& record();
  // Gives the open record this length field instead of the true one.
  DocBuilder& lyingLength(uint16_t length);
  // Bytes outside any record (closes the open one first).
  DocBuilder& rawBytes(const Bytes& b);

  Bytes build() const;
  // Hands over the records closed so far and forgets them, so a long
  // document can be written out as it is made; build() then gives only what
  // follows.
  Bytes takeClosed();
  // Offset of the open record's first byte in the whole document (what
  // takeClosed() handed over included).
  size_t openRecordOffset() const;
  size_t openRecordDataSize() const { return current_.size(); }

 private:
  void closeRecord(Bytes& out, const Bytes& data, std::optional<uint16_t> length) const;
  Bytes done_;
  size_t taken_ = 0;  // bytes handed over by takeClosed()
  Bytes current_;
  std::optional<uint16_t> lyingLength_;
};

// Puts a length field and trailer around `data`.
Bytes recordOf(const Bytes& data);

}  // namespace wmwriter
