#include "server/write_limit.h"

namespace wmserver {
namespace {

bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }

// The element a tag names ("p" of "<p class=x>" and of "</p>").
std::string tagName(const std::string& tag) {
  size_t at = tag[1] == '/' ? 2 : 1;
  const size_t end = tag.find_first_of(" \t\r\n/>", at);
  return tag.substr(at, end - at);
}

}  // namespace

WriteLimitStream::WriteLimitStream(std::ostream& target, uint64_t characters, bool markup)
    : std::ostream(&cutter_), cutter_(target, characters, markup) {
  exceptions(target.exceptions());
}

void WriteLimitStream::Cutter::cut(std::string& kept) {
  reached_ = true;
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) kept += "</" + *it + ">";
  open_.clear();
}

void WriteLimitStream::Cutter::endTag(std::string& kept) {
  kept += tag_;
  if (tag_.size() < 3 || tag_[1] == '!' || tag_[1] == '?') return;  // a declaration or comment
  const std::string name = tagName(tag_);
  const bool closing = tag_[1] == '/';
  const bool empty = tag_[tag_.size() - 2] == '/';
  if (closing) {
    if (!open_.empty()) open_.pop_back();
    if (name == "body") --inBody_;
    if (name == "style") --inStyle_;
  } else if (!empty) {
    open_.push_back(name);
    if (name == "body") ++inBody_;
    if (name == "style") ++inStyle_;
  }
}

void WriteLimitStream::Cutter::take(char c, std::string& kept) {
  if (reached_) return;
  switch (state_) {
    case State::tag:
      tag_ += c;
      if (c == '"' || c == '\'') {
        quote_ = c;
        state_ = State::quoted;
      } else if (c == '>') {
        endTag(kept);
        state_ = State::text;
      }
      return;
    case State::quoted:
      tag_ += c;
      if (c == quote_) state_ = State::tag;
      return;
    case State::entity:
      kept += c;
      if (c == ';') state_ = State::text;
      return;
    case State::text: break;
  }
  if (markup_ && c == '<') {
    tag_.assign(1, '<');
    state_ = State::tag;
    return;
  }
  const bool counted = !markup_ || (inBody_ > 0 && inStyle_ == 0);
  if (counted && startsCharacter(c)) {
    if (left_ == 0) {
      cut(kept);
      return;
    }
    --left_;
  }
  if (markup_ && c == '&') state_ = State::entity;
  kept += c;
}

std::streamsize WriteLimitStream::Cutter::xsputn(const char* s, std::streamsize n) {
  std::string kept;
  kept.reserve(static_cast<size_t>(n));
  for (std::streamsize i = 0; i < n && !reached_; ++i) take(s[i], kept);
  // The closing tags of a cut go out with the rest.
  if (!kept.empty()) out_.write(kept.data(), static_cast<std::streamsize>(kept.size()));
  return out_ ? n : 0;
}

}  // namespace wmserver
