// Reading one chunk: prologue, dispatch of single bytes, paragraph ends.
#include <gtest/gtest.h>

#include "tests/support/test_host.h"

using namespace wmt;

namespace {

const Lines kOpeningPrologue = {"SoSpacing 3 240 0 0", "SoIndents 0 0 0", "SoMargins 0 9216"};

Bytes withFormat(DocBuilder body) {
  DocBuilder doc;
  doc.format(Format());
  Bytes out = doc.build();
  Bytes rest = body.build();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

TEST(TextLoop, FirstReadAnnouncesOpeningStateThenText) {
  DocBuilder body;
  body.text("AB").paragraphEnd();
  TestHost host(withFormat(body));
  ASSERT_EQ(host.open(), 0);
  host.rec.onBreak = Recorder::stopAtEnd();
  Lines lines = host.read();
  Lines expected = kOpeningPrologue;
  expected.insert(expected.end(), {"SoChar 65", "SoChar 66", "SoBreak 1 0", "SoBreak 2 0"});
  EXPECT_EQ(lines, expected);
}
