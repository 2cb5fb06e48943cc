// Fuzz target: the host side's file objects given kind-9 names and paths,
// as a document's references reach them through VwBlockOpen. A kind-9 open
// never leaves the directory of the file it is resolved against, never
// reads past the 256 bytes of the name, and every file opened is closed
// again (leaks are findings).
//
// Input: byte 0 chooses the call (0: the kind-9 open slot with a
// NUL-terminated name; 1: the same with all 256 name bytes set and no NUL;
// 2: VwBlockOpen with the rest as a relative path; 3: the base-name rule
// alone); the rest is the name or path.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz/fuzz_host.h"
#include "host/sources/host_file.h"

namespace {

using hostile::fail;
using hostile::require;
using wmhost::HostFile;

// A directory tree of our own: dir/ holds the parent file, a sibling and a
// subdirectory; outside.doc lies beside dir/. Relative paths resolve from
// an empty directory, so only files of this tree can be opened.
struct Tree {
  std::string root, dir, cwd;
  HostFile* parent = nullptr;

  Tree() {
    const char* base = getenv("WMF_FUZZ_TMP");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/wmf-host-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    root = pattern;
    dir = root + "/dir";
    cwd = root + "/cwd";
    for (const std::string& d : {dir, dir + "/sub", cwd}) require(mkdir(d.c_str(), 0700) == 0, "mkdir");
    for (const std::string& f :
         {root + "/outside.doc", dir + "/parent.doc", dir + "/a.doc", dir + "/sub/inner.doc"})
      std::ofstream(f) << "x";
    require(chdir(cwd.c_str()) == 0, "chdir");
    int err = 0;
    parent = HostFile::open(dir + "/parent.doc", err);
    require(parent != nullptr, "opening the parent file");
    dir = canonical(dir);
  }
  static std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
  }
  std::string directoryOf(const std::string& path) const {
    const std::string full = canonical(path);
    return full.substr(0, full.rfind('/'));
  }
};

Tree& tree() {
  static Tree* t = new Tree();  // lives for the whole run
  return *t;
}

// Checks what a kind-9 open gave, and closes it.
void checkNameOpen(int32_t status, VwBlockFile* opened, const std::string& name) {
  Tree& t = tree();
  const bool existing = name == "parent.doc" || name == "a.doc";
  if (status != 0) {
    require(!existing, "a kind-9 open of a file beside the parent failed");
    return;
  }
  HostFile* file = HostFile::from(opened);
  require(file != nullptr, "a kind-9 open succeeded with no file object");
  require(HostFile::isSafeBaseName(name), "a kind-9 open took a name that is not a base name");
  if (t.directoryOf(file->path()) != t.dir) fail("a kind-9 open left the directory: " + file->path());
  opened->close(opened);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Tree& t = tree();
  if (size == 0) return 0;
  const uint8_t mode = data[0] & 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  switch (mode) {
    case 0:
    case 1: {
      VwBlockNameSpec target;
      std::memset(&target, 0, sizeof target);
      target.parent = t.parent->block();
      std::string name;
      if (mode == 0) {
        name = text.substr(0, std::min<size_t>(strnlen(text.c_str(), text.size()), VW_NAME_MAX));
        std::memcpy(target.name, name.data(), name.size());
      } else {
        // No NUL anywhere: the object must read no further than the field.
        for (size_t i = 0; i < sizeof target.name; ++i)
          target.name[i] = text.empty() ? 'n' : text[i % text.size()];
        if (std::memchr(target.name, '\0', sizeof target.name) != nullptr) return 0;
        name.assign(target.name, sizeof target.name);
      }
      VwBlockFile* opened = nullptr;
      const int32_t status = t.parent->block()->open(&opened, VW_OPEN_NAME, &target, 1);
      checkNameOpen(status, opened, name);
      break;
    }
    case 2: {
      const std::string path = text.substr(0, strnlen(text.c_str(), text.size()));
      if (path.empty() || path[0] == '/') return 0;  // stay inside the tree
      VwBlockFile* opened = VwBlockOpen(t.parent->block(), path.c_str(), 0);
      if (opened == VW_BAD_BLOCK_FILE) break;
      HostFile* file = HostFile::from(opened);
      require(file != nullptr, "VwBlockOpen gave a file that is no host file");
      // Opened as given (from the empty working directory) or by its base
      // name beside the parent.
      const std::string where = t.directoryOf(file->path());
      const bool asGiven = file->path() == path;
      if (!asGiven && where != t.dir)
        fail("VwBlockOpen's base-name open left the directory: " + file->path());
      require(VwBlockClose(opened) == 0, "VwBlockClose");
      break;
    }
    default: {
      const bool safe = HostFile::isSafeBaseName(text);
      const bool hasSeparator = text.find_first_of(std::string("/\\:\0", 4)) != std::string::npos;
      if (safe && (hasSeparator || text.empty() || text == "." || text == ".."))
        fail("a name with a way out is safe");
      break;
    }
  }
  return 0;
}
