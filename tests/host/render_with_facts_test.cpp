// One read that renders a document and gathers its facts (the server reads
// each upload once): the facts are describeDocument's, and the output is
// the rendering's without them, byte for byte.
#include <gtest/gtest.h>

#include <sstream>

#include "host/session/document_job.h"
#include "testkit/random_document.h"
#include "tests/host/host_fixtures.h"

using namespace wmhost;
using hostt::library;

namespace {

// Renders four documents as text and as HTML, each time once with a facts pointer in the outcome
// and once without, and compares the two outputs byte for byte. The facts gathered on the way must
// match those describeDocument finds in a read of its own. Both sets of facts are flattened to one
// string by factsText, which writes -1 for an absent margin or spacing and gives the tabs only as
// a count.
std::string factsText(const DocumentFacts& f) {
  std::ostringstream s;
  s << f.isWordMarc << ' ' << f.paragraphs << ' ' << f.characters << ' ' << f.endsInsideRecord << ' '
    << f.leftMargin.value_or(-1) << ' ' << f.rightMargin.value_or(-1) << ' ' << f.lineSpacing.value_or(-1)
    << ' ' << f.tabs.size() << " attrs";
  for (int32_t a : f.attributes) s << ' ' << a;
  s << " specials";
  for (int32_t c : f.specials) s << ' ' << c;
  s << " modes";
  for (int32_t m : f.paragraphModes) s << ' ' << m;
  return s.str();
}

TEST(RenderWithFacts, FindsWhatDescribeFindsAndWritesWhatRenderWrites) {
  const wmwriter::Bytes everything = hostt::everythingDocument();
  const wmwriter::Bytes large = randomdoc::typical(size_t{1} << 20, 3);
  // Dropping the last 37 bytes gives the one input of the four made to stop part of the way
  // through a record.
  const wmwriter::Bytes cut(large.begin(), large.end() - 37);  // ends inside a record
  const struct {
    const char* name;
    wmwriter::Bytes bytes;
  } documents[] = {
      {"everything", everything}, {"large", large}, {"cut", cut}, {"prose", randomdoc::prose(5)}};
  for (const auto& d : documents) {
    const DocumentSource source = DocumentSource::memory(d.bytes.data(), d.bytes.size());
    DocumentFacts described;
    ASSERT_EQ(describeDocument(library(), source, described), "") << d.name;
    for (Format f : {Format::Text, Format::Html}) {
      RenderRequest request;
      request.format = f;
      std::ostringstream plain, gathering;
      RenderOutcome alone, with;
      DocumentFacts facts;
      // Setting this pointer before the call is what asks the render to gather facts; the outcome
      // named alone leaves it as constructed, so its output is the yardstick.
      with.facts = &facts;
      EXPECT_EQ(renderDocument(library(), source, request, plain, &alone), "") << d.name;
      EXPECT_EQ(renderDocument(library(), source, request, gathering, &with), "") << d.name;
      EXPECT_EQ(gathering.str(), plain.str()) << d.name << " -f " << formatName(f);
      EXPECT_EQ(factsText(facts), factsText(described)) << d.name << " -f " << formatName(f);
      EXPECT_EQ(with.endsInsideRecord, described.endsInsideRecord) << d.name;
    }
  }
}

}  // namespace
