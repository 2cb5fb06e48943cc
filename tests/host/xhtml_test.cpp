// HTML written as XHTML, for XML parsers: XML's declaration and namespace,
// and below the head the very page HTML gives, with closed empty elements
// and numeric references; a head's metadata escaped as attributes.
#include <gtest/gtest.h>

#include <sstream>

#include "host/session/document_job.h"
#include "testkit/random_document.h"
#include "tests/host/host_fixtures.h"

using namespace wmhost;
using hostt::library;

namespace {

std::string render(const wmwriter::Bytes& bytes, bool xhtml, const RenderRequest& base = {}) {
  RenderRequest request = base;
  request.format = Format::Html;
  request.style.xhtml = xhtml;
  std::ostringstream out;
  EXPECT_EQ(renderDocument(library(), DocumentSource::memory(bytes.data(), bytes.size()), request, out), "");
  return out.str();
}

// From the title on, with XML's forms for HTML's.
std::string pageOf(std::string page, bool fromHtml) {
  page.erase(0, page.find("<title>"));
  if (!fromHtml) return page;
  const std::pair<std::string, std::string> forms[] = {
      {"<br>", "<br/>"}, {"&nbsp;", "&#160;"}, {"&shy;", "&#173;"}};
  for (const auto& [from, to] : forms)
    for (size_t at = page.find(from); at != std::string::npos; at = page.find(from, at + to.size()))
      page.replace(at, from.size(), to);
  return page;
}

TEST(Xhtml, IsTheHtmlPageInXmlForms) {
  const wmwriter::Bytes docs[] = {hostt::everythingDocument(), randomdoc::prose(2),
                                  randomdoc::markupBytes(4)};
  for (const wmwriter::Bytes& d : docs) {
    const std::string html = render(d, false);
    const std::string xhtml = render(d, true);
    EXPECT_EQ(
        xhtml.rfind(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"", 0),
        0u);
    EXPECT_EQ(pageOf(xhtml, false), pageOf(html, true));
    for (const char* html5Only : {"<br>", "&nbsp;", "&shy;", "<!DOCTYPE", "<meta charset"})
      EXPECT_EQ(xhtml.find(html5Only), std::string::npos) << html5Only;
  }
}

TEST(Xhtml, TheHeadCarriesTheMetadataEscaped) {
  RenderRequest request;
  request.metadata = {{"resourceName", "a \"<b>\" & c.wm"}, {"Content-Length", "12"}};
  const std::string xhtml = render(hostt::everythingDocument(), true, request);
  EXPECT_NE(xhtml.find("<meta name=\"resourceName\" content=\"a &quot;&lt;b&gt;&quot; &amp; c.wm\"/>\n"
                       "<meta name=\"Content-Length\" content=\"12\"/>"),
            std::string::npos);
  // wmview's own HTML has none.
  EXPECT_EQ(render(hostt::everythingDocument(), false).find("resourceName"), std::string::npos);
}

}  // namespace
