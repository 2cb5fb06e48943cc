// wmview identify -r and convert -r over hostile trees, through the real
// binary: a chain of folders far deeper than PATH_MAX allows a path to
// reach (walked and converted whole, with few descriptors or many), links
// that loop or lead nowhere (one verdict from either command), and a folder
// that cannot be read (reported, and the rest walked). The memory of deep
// walks is a figure of bench/deep_tree_memory.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "tests/host/host_fixtures.h"

using hostt::lines;
using hostt::RunResult;
using hostt::runWmview;
using hostt::writeFile;
namespace fs = std::filesystem;

namespace {

// A path past PATH_MAX several times over: 5,000 folders named "d".
constexpr int kDepth = 5000;
constexpr int kNobody = 65534;

// A command run to its end, without a shell.
int run(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A fresh folder in /tmp (which every user can pass through), removed at
// the end by rm, which unlike std::filesystem removes trees of any depth.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/wmhost-tree-XXXXXX";
    path_ = mkdtemp(name);
    chmod(path_.c_str(), 0755);
  }
  ~Scratch() { run({"timeout", "120", "rm", "-rf", path_.string()}); }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The descriptor of `relative` under `top`, opened a folder at a time, as
// no path reaches it; -1 when it is not there.
int openDeep(const fs::path& top, const std::string& relative, int flags) {
  int at = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 0;
  while (at >= 0) {
    const size_t slash = relative.find('/', pos);
    const std::string name =
        relative.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    const int next = openat(at, name.c_str(), slash == std::string::npos ? flags : O_RDONLY | O_DIRECTORY);
    close(at);
    if (slash == std::string::npos) return next;
    at = next;
    pos = slash + 1;
  }
  return -1;
}

std::string readDeep(const fs::path& top, const std::string& relative) {
  const int fd = openDeep(top, relative, O_RDONLY | O_CLOEXEC);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
  if (fd >= 0) close(fd);
  return bytes;
}

wmwriter::Bytes document(const std::string& text) {
  wmwriter::DocBuilder b;
  b.format(wmwriter::Format()).text(text).paragraphEnd();
  return b.build();
}

void writeAt(int folder, const std::string& name, const wmwriter::Bytes& bytes) {
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// "d/d/.../d" of `levels` folders.
std::string chain(int levels) {
  std::string p;
  for (int i = 0; i < levels; ++i) p += i == 0 ? "d" : "/d";
  return p;
}

// The process's soft limit on open files, lowered for a while: wmview run
// meanwhile inherits it.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t most) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lower = saved_;
    if (most != 0 && most < lower.rlim_cur) lower.rlim_cur = most;
    setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> rows;
  for (const std::string& l : lines(text)) rows.push_back(nlohmann::json::parse(l));
  return rows;
}

// The deep tree: in/ holds the chain, top.wm and z.wm; the chain holds
// mid.wm at level 65, a side folder e/side.wm at level 70 (walked after the
// walk comes back from below it) and bottom.wm at its bottom.
class TreeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    int at = open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    writeAt(at, "top.wm", document("top"));
    writeAt(at, "z.wm", document("last"));
    for (int level = 1; level <= kDepth; ++level) {
      ASSERT_EQ(mkdirat(at, "d", 0755), 0) << level;
      const int next = openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(at);
      at = next;
      ASSERT_GE(at, 0) << level;
      if (level == 65) writeAt(at, "mid.wm", document("middle"));
      if (level == 70) {
        ASSERT_EQ(mkdirat(at, "e", 0755), 0);
        const int side = openat(at, "e", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        writeAt(side, "side.wm", document("beside"));
        close(side);
      }
    }
    writeAt(at, "bottom.wm", document("deepest"));
    close(at);
  }

  // The documents in the tree's order, under in/.
  static std::vector<std::string> expectedFiles() {
    return {chain(kDepth) + "/bottom.wm", chain(70) + "/e/side.wm", chain(65) + "/mid.wm", "top.wm", "z.wm"};
  }

  Scratch dir;
  const fs::path in = dir / "in";
};

// With the process's usual descriptors, and with so few that the walk lets
// go of folders before it holds its own limit of them.
class TreeWalkLimits : public TreeWalk, public ::testing::WithParamInterface<rlim_t> {};

TEST_P(TreeWalkLimits, APathPastPathMaxIsIdentifiedAndConvertedWhole) {
  const OpenFileLimit limit(GetParam());
  const RunResult id = runWmview({"identify", "-r", "-f", "json", in.string()}, dir.path());
  EXPECT_EQ(id.status, 0) << id.err;
  EXPECT_EQ(id.err, "");
  std::vector<std::string> paths;
  for (const nlohmann::json& row : jsonLines(id.out)) {
    paths.push_back(row["path"].get<std::string>());
    EXPECT_EQ(row["verdict"], "document") << row["path"];
  }
  std::vector<std::string> expected;
  for (const std::string& f : expectedFiles()) expected.push_back((in / f).string());
  EXPECT_EQ(paths, expected);

  const fs::path out = dir / "out";
  const fs::path report = dir / "report.jsonl";
  const RunResult conv = runWmview(
      {"convert", "-j", "2", "-r", "-d", out.string(), "--report", report.string(), in.string()}, dir.path());
  EXPECT_EQ(conv.status, 0) << conv.err;
  EXPECT_EQ(conv.err, "wmview: converted 5 of 5 documents\n");
  std::map<std::string, nlohmann::json> rows;
  for (const nlohmann::json& row : jsonLines(hostt::readFile(report))) rows[row["input"]] = row;
  ASSERT_EQ(rows.size(), 5u);
  const std::map<std::string, std::string> texts = {
      {"bottom", "deepest"}, {"side", "beside"}, {"mid", "middle"}, {"top", "top"}, {"z", "last"}};
  for (const std::string& f : expectedFiles()) {
    SCOPED_TRACE(f.substr(f.size() > 40 ? f.size() - 40 : 0));
    const nlohmann::json& row = rows[(in / f).string()];
    EXPECT_EQ(row["status"], "converted");
    const std::string relative = f.substr(0, f.size() - 3) + ".txt";
    EXPECT_EQ(row["output"], (out / relative).string());
    const std::string stem = fs::path(f).stem().string();
    EXPECT_NE(readDeep(out, relative).find(texts.at(stem)), std::string::npos);
  }

  // A rerun finds every output there, however deep.
  const RunResult again =
      runWmview({"convert", "-r", "--update", "-d", out.string(), in.string()}, dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "wmview: converted 0 of 5 documents, 5 skipped (output there)\n");
}

INSTANTIATE_TEST_SUITE_P(OpenFiles, TreeWalkLimits, ::testing::Values(rlim_t{0}, rlim_t{32}),
                         [](const ::testing::TestParamInfo<rlim_t>& p) {
                           return p.param == 0 ? std::string("AsTheProcessHas")
                                               : "Only" + std::to_string(p.param);
                         });

// Links that loop, or lead nowhere, are one verdict whichever command finds
// them; a link to a folder is not followed but has its line in both, and
// one to a document is read.
TEST(TreeWalkLinks, EachLinkGetsTheSameWordsFromIdentifyAndConvert) {
  Scratch dir;
  const fs::path in = dir / "in";
  fs::create_directories(in);
  writeFile(in / "doc.wm", document("text"));
  fs::create_symlink("doc.wm", in / "alias.wm");
  fs::create_symlink("loop", in / "loop");
  fs::create_symlink("pong", in / "ping");
  fs::create_symlink("ping", in / "pong");
  fs::create_symlink("missing", in / "nowhere");
  fs::create_symlink(".", in / "up");

  std::map<std::string, nlohmann::json> found;
  const RunResult id = runWmview({"identify", "-r", "-f", "json", in.string()}, dir.path());
  for (const nlohmann::json& row : jsonLines(id.out)) found[fs::path(row["path"]).filename()] = row;
  const fs::path report = dir / "report.jsonl";
  runWmview({"convert", "-r", "-d", (dir / "out").string(), "--report", report.string(), in.string()},
            dir.path());
  std::map<std::string, nlohmann::json> converted;
  for (const nlohmann::json& row : jsonLines(hostt::readFile(report)))
    converted[fs::path(row["input"]).filename()] = row;

  const std::vector<std::string> names = {"alias.wm", "doc.wm", "loop", "nowhere", "ping", "pong", "up"};
  for (const auto* rows : {&found, &converted}) {
    std::vector<std::string> seen;
    for (const auto& [name, row] : *rows) seen.push_back(name);
    EXPECT_EQ(seen, names) << "every link has its line";
  }
  const std::string notFollowed = "a link to a folder (not followed: a link can make a loop)";
  EXPECT_EQ(found["up"]["verdict"], "error");
  EXPECT_EQ(found["up"]["evidence"], notFollowed);
  EXPECT_EQ(converted["up"]["status"], "skipped");
  EXPECT_EQ(converted["up"]["reason"], notFollowed);
  EXPECT_FALSE(fs::exists(dir / "out" / "up")) << "nor is it converted into";
  const std::map<std::string, std::string> reasons = {
      {"loop", "not readable (symbolic links that loop or nest too deep)"},
      {"ping", "not readable (symbolic links that loop or nest too deep)"},
      {"pong", "not readable (symbolic links that loop or nest too deep)"},
      {"nowhere", "not found (a link to nothing)"},
  };
  for (const auto& [name, reason] : reasons) {
    SCOPED_TRACE(name);
    EXPECT_EQ(found[name]["verdict"], "error");
    EXPECT_EQ(found[name]["evidence"], reason);
    EXPECT_EQ(converted[name]["status"], "failed");
    EXPECT_EQ(converted[name]["reason"], reason);
  }
  EXPECT_EQ(found["alias.wm"]["verdict"], "document");
  EXPECT_EQ(converted["alias.wm"]["status"], "converted");
}

// Runs the copy of wmview in `bin` as `uid` (root gives up its rights, so
// that a folder's mode holds for it), under `timeout`.
RunResult runWmviewAs(uid_t uid, const fs::path& bin, const std::vector<std::string>& args,
                      const fs::path& dir) {
  const fs::path outPath = dir / ".as.out";
  const fs::path errPath = dir / ".as.err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(outPath.c_str(), "wb", stdout) || !freopen(errPath.c_str(), "wb", stderr)) _exit(126);
    if (geteuid() != uid && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    hostt::execWmview(args, (bin / "wmview").string());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = hostt::readFile(outPath);
  r.err = hostt::readFile(errPath);
  return r;
}

// A folder the user cannot read is reported once, by both commands, and
// the walk goes on past it. Root reads every folder, so as root wmview runs
// as nobody. Nobody may be unable to reach the build (a checkout in a
// private folder), so it runs a copy of wmview and the filter in the
// scratch folder, under /tmp, which every user passes through; the output
// folder is nobody's own.
TEST(TreeWalkUnreadable, AFolderThatCannotBeReadIsReportedAndTheRestWalked) {
  Scratch dir;
  const uid_t user = geteuid() == 0 ? kNobody : geteuid();
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  fs::copy_file(WMVIEW_PATH, bin / "wmview");
  fs::copy_file(WMF_LIBRARY_PATH, bin / "libwmfilter.so");
  const fs::path in = dir / "in";
  fs::create_directories(in / "locked");
  writeFile(in / "locked" / "hidden.wm", document("hidden"));
  writeFile(in / "open.wm", document("open"));
  chmod((in / "locked").c_str(), 0);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  ASSERT_EQ(chown(out.c_str(), user, user), 0);

  const RunResult id = runWmviewAs(user, bin, {"identify", "-r", "-f", "json", in.string()}, out);
  ASSERT_NE(id.status, 126) << "cannot run wmview as user " << user;
  const std::vector<nlohmann::json> rows = jsonLines(id.out);
  ASSERT_EQ(rows.size(), 2u) << id.out << id.err;
  EXPECT_EQ(rows[0]["path"], (in / "locked").string());
  EXPECT_EQ(rows[0]["evidence"], "cannot read the folder (Permission denied)");
  EXPECT_EQ(rows[1]["path"], (in / "open.wm").string());
  EXPECT_EQ(rows[1]["verdict"], "document");

  const RunResult conv =
      runWmviewAs(user, bin, {"convert", "-r", "-d", (out / "converted").string(), in.string()}, out);
  EXPECT_EQ(conv.status, 1);
  EXPECT_EQ(conv.err, "wmview: " + (in / "locked").string() +
                          ": cannot read the folder (Permission denied)\n"
                          "wmview: converted 1 of 1 document; 1 folder not read\n");
  EXPECT_TRUE(fs::exists(out / "converted" / "open.txt"));
  chmod((in / "locked").c_str(), 0755);
}

}  // namespace
