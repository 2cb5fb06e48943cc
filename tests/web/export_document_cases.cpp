// Writes the library's document cases for the browser module's check: each
// document's bytes (NAME.wm), the list of cases (each document cut at every
// length, and whole), and what this build's filter reports for each case
// (expected.txt). web/test/document_cases.mjs reads every case through the
// WebAssembly module, writes the same report and compares byte for byte.
//   export_document_cases LIBRARY OUT_DIR SAMPLES_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "host/session/loader.h"
#include "host/sources/document_source.h"
#include "testkit/hostile_documents.h"
#include "web/document_report.h"

namespace fs = std::filesystem;

namespace {

// Documents longer than this are cut at this many lengths spread over them;
// shorter ones at every length.
constexpr size_t kMostCuts = 256;
// The worst cases are built at a size that keeps the check quick, and read
// whole: cut, each would repeat the same calls many times over.
constexpr size_t kWorstCaseBytes = 2048;

bool writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: export_document_cases LIBRARY OUT_DIR SAMPLES_DIR\n";
    return 2;
  }
  std::string error;
  auto lib = wmhost::FilterLibrary::load(argv[1], error);
  if (!lib) {
    std::cerr << "export_document_cases: " << error << "\n";
    return 1;
  }
  const fs::path out = argv[2];
  fs::create_directories(out);

  struct Document {
    std::string name;
    std::string bytes;
    bool cut;
  };
  std::vector<Document> documents;
  for (const hostile::NamedDocument& d : hostile::seedDocuments())
    documents.push_back({d.name, std::string(d.bytes.begin(), d.bytes.end()), true});
  for (const hostile::WorstCase& w : hostile::worstCases()) {
    const wmt::Bytes b = w.build(kWorstCaseBytes);
    documents.push_back({w.name, std::string(b.begin(), b.end()), false});
  }
  for (const auto& entry : fs::directory_iterator(argv[3])) {
    if (entry.path().extension() != ".wm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    documents.push_back({"sample_" + entry.path().stem().string(),
                         std::string(std::istreambuf_iterator<char>(in), {}), true});
  }

  std::string cases;
  std::string expected;
  for (const auto& [name, bytes, cut] : documents) {
    if (!writeFile(out / (name + ".wm"), bytes)) {
      std::cerr << "export_document_cases: " << (out / (name + ".wm")).string() << ": cannot write\n";
      return 1;
    }
    const size_t cuts = cut ? std::min(bytes.size(), kMostCuts) : 0;
    for (size_t i = 0; i <= cuts; ++i) {
      const size_t length = cuts == 0 ? bytes.size() : bytes.size() * i / cuts;
      const std::string head = name + " " + std::to_string(length);
      cases += head + "\n";
      expected += "### " + head + "\n" +
                  wmweb::reportDocument(*lib, wmhost::DocumentSource::memory(bytes.data(), length));
    }
  }
  if (!writeFile(out / "cases.txt", cases) || !writeFile(out / "expected.txt", expected)) {
    std::cerr << "export_document_cases: " << out.string() << ": cannot write\n";
    return 1;
  }
  std::cout << documents.size() << " documents, " << std::count(cases.begin(), cases.end(), '\n')
            << " cases\n";
  return 0;
}
