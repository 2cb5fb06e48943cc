// The buffer of an output stream that changes what passes through it (the
// JSON escaper, the write limit): it takes what is written as runs of
// bytes, and a single character as a run of one.
#pragma once

#include <streambuf>

namespace wmserver {

class RunFilter : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }
};

}  // namespace wmserver
