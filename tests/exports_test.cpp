// The library's dynamic symbols are exactly the checked-in export list:
// nothing missing, nothing extra. Everything else stays hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Symbol {
  char type;
  std::string name;     // without its version
  std::string version;  // empty when the symbol has none
};

// One line of `nm -D --defined-only`: "<value> <type> <name>[@@version]".
// The version node itself appears as an absolute symbol named after it.
std::vector<Symbol> definedSymbols(const std::string& library) {
  const std::string command = "nm -D --defined-only '" + library + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << text;

  std::vector<Symbol> symbols;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string value, type, name;
    if (!(fields >> value >> type >> name) || type.size() != 1) {
      ADD_FAILURE() << "unexpected nm line: " << line;
      continue;
    }
    Symbol s{type[0], name, ""};
    const size_t at = name.find('@');
    if (at != std::string::npos) {
      s.name = name.substr(0, at);
      s.version = name.substr(name.find_first_not_of('@', at));
    }
    symbols.push_back(s);
  }
  return symbols;
}

std::vector<std::string> expectedExports() {
  std::ifstream in(std::string(WMF_SOURCE_DIR) + "/tests/expected_exports.txt");
  EXPECT_TRUE(in.good()) << "tests/expected_exports.txt";
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Exports : public testing::Test {
 protected:
  void SetUp() override {
    symbols = definedSymbols(WMF_LIBRARY_PATH);
    ASSERT_FALSE(symbols.empty());
    for (const Symbol& s : symbols)
      if (!s.version.empty()) versions.insert(s.version);
    for (const Symbol& s : symbols)
      if (versions.count(s.name) == 0) exported.push_back(s);
  }

  std::vector<Symbol> symbols;
  std::set<std::string> versions;
  std::vector<Symbol> exported;  // the version nodes left out
};

TEST_F(Exports, AreExactlyTheExpectedList) {
  std::vector<std::string> names;
  for (const Symbol& s : exported) names.push_back(s.name);
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = expectedExports();

  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), names.begin(), names.end(),
                      std::back_inserter(missing));
  std::set_difference(names.begin(), names.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << "missing: " << testing::PrintToString(missing);
  EXPECT_TRUE(extra.empty()) << "extra: " << testing::PrintToString(extra);
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name is exported twice";
}

// The identity table is the one exported object; every other name is a
// function.
TEST_F(Exports, OnlyTheIdentityTableIsData) {
  for (const Symbol& s : exported) {
    const bool data = s.type == 'D' || s.type == 'R' || s.type == 'B';
    EXPECT_EQ(data, s.name == "VwWmOverlayId") << s.name << " has type " << s.type;
    if (!data) {
      EXPECT_TRUE(s.type == 'T' || s.type == 'W' || s.type == 'i') << s.name << " has type " << s.type;
    }
  }
}

}  // namespace
