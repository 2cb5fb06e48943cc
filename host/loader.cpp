/*
 * Finds the filter library on disk, opens it and checks it before a caller gets hold of it.
 * Loading goes through a fixed order: file access, dlopen, the exported symbols, the layout
 * numbers, the identity and last the routine table. The half-built object owns the handle as soon
 * as dlopen succeeds, so a refusal at a later step closes the library by simply returning. Queries
 * made after loading go through the filled table, not through dlsym.
 */
#include "host/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace wmhost {
namespace {

namespace fs = std::filesystem;

// A query that fails answers 0, like a real 0; load compares with nonzero values, so it refuses
// both.
uint16_t infoU16(uint16_t (*getInfo)(void*, uint16_t, void*), uint16_t id) {
  uint16_t value = 0;
  if (getInfo(&value, id, nullptr) != 1) return 0;
  return value;
}

// An empty path means the link could not be read; defaultPaths then offers the build tree alone.
fs::path executableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace

std::vector<std::string> FilterLibrary::defaultPaths() {
  std::vector<std::string> dirs;
  const fs::path dir = executableDir();
  if (!dir.empty()) {
    dirs.push_back(dir.string());
    // lexically_normal folds the dots without touching the disk: /opt/wm/bin with a libdir of
    // lib64 gives /opt/wm/lib64.
    dirs.push_back((dir / ".." / WMHOST_INSTALL_LIBDIR).lexically_normal().string());
    dirs.push_back((dir / ".." / "lib").lexically_normal().string());
  }
  // The development name first, then the run-time one (its SONAME), which is
  // all that a run-time installation may hold.
  std::vector<std::string> paths;
  for (const std::string& d : dirs) {
    paths.push_back(d + "/libwmfilter.so");
    paths.push_back(d + "/libwmfilter.so.1");
  }
  paths.push_back(WMHOST_BUILD_LIBRARY);
  return paths;
}

std::unique_ptr<FilterLibrary> FilterLibrary::loadDefault(const std::string& override, std::string& error) {
  if (!override.empty()) return load(override, error);
  for (const std::string& candidate : defaultPaths()) {
    std::error_code ec;
    // The first candidate that exists decides: when it cannot be loaded, its error is the answer
    // and later candidates are not tried. A lookup that fails with an error counts as not there.
    if (fs::exists(candidate, ec)) return load(candidate, error);
  }
  error = "libwmfilter.so: not found beside wmview, in ../lib or in the build tree (give --filter PATH)";
  return nullptr;
}

std::unique_ptr<FilterLibrary> FilterLibrary::load(const std::string& path, std::string& error) {
  std::unique_ptr<FilterLibrary> lib(new FilterLibrary());
  lib->path_ = path;
  // A path without a slash would make dlopen search the system paths.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  // Asked before dlopen so that a missing file is reported with the system's reason. Messages keep
  // the path as the caller gave it, without the added "./".
  if (access(openPath.c_str(), R_OK) != 0) {
    error = path + ": unreadable filter: " + std::strerror(errno);
    return nullptr;
  }
  // RTLD_NOW resolves the library's undefined symbols here, so a missing one gives a message now
  // instead of stopping the program at a later call; RTLD_LOCAL keeps its names out of other
  // libraries' lookups.
  lib->handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib->handle_ == nullptr) {
    const char* reported = dlerror();
    std::string why = reported != nullptr ? reported : "dlopen failed";
    // dlerror names the file itself; the message names it once.
    if (why.rfind(openPath + ": ", 0) == 0) why.erase(0, openPath.size() + 2);
    error = path + ": unreadable filter: " + why;
    return nullptr;
  }
  auto getRtns = reinterpret_cast<void (*)(VwRtns*, uint16_t)>(dlsym(lib->handle_, "VwGetRtns"));
  auto getInfo = reinterpret_cast<uint16_t (*)(void*, uint16_t, void*)>(dlsym(lib->handle_, "VwGetInfo"));
  auto identity = static_cast<const VwOverlayIdEntry*>(dlsym(lib->handle_, "VwWmOverlayId"));
  if (getRtns == nullptr || getInfo == nullptr || identity == nullptr) {
    error = path + ": unreadable filter: it does not export VwGetRtns, VwGetInfo and VwWmOverlayId";
    return nullptr;
  }
  const uint16_t stateSize = infoU16(getInfo, 1);
  const uint16_t tableOffset = infoU16(getInfo, 2);
  if (stateSize != VW_SAVE_DATA_BYTES || tableOffset != 572) {
    error = path + ": unreadable filter: it reports a state block of " + std::to_string(stateSize) +
            " bytes and a routine table at " + std::to_string(tableOffset) + " (expected 156 and 572)";
    return nullptr;
  }
  const uint16_t ids = infoU16(getInfo, 6);
  const uint16_t firstId = infoU16(getInfo, 7);
  if (ids < 1 || ids > 16 || firstId != 1018 || identity[0].overlayId != 1018 ||
      std::strncmp(identity[0].typeName, "WORDMARC", sizeof identity[0].typeName) != 0) {
    error = path + ": unreadable filter: its identity is not that of the WordMARC filter (1018, WORDMARC)";
    return nullptr;
  }
  lib->identity_ = identity[0];
  // rtns_ starts zeroed, so a slot that VwGetRtns does not fill reads as null in the check below.
  getRtns(&lib->rtns_, VW_RTNS_SLOTS);
  const VwRtns& r = lib->rtns_;
  if (r.StreamOpen == nullptr || r.StreamSection == nullptr || r.StreamRead == nullptr ||
      r.StreamTell == nullptr || r.StreamSeek == nullptr || r.GetInfo == nullptr || r.GetData == nullptr ||
      r.SetData == nullptr || r.LocalUp == nullptr || r.LocalDown == nullptr || r.AllocProc == nullptr ||
      r.FreeProc == nullptr || r.SetUser == nullptr || r.SetSoRtn == nullptr || r.StreamClose == nullptr) {
    error = path + ": unreadable filter: VwGetRtns left entry points empty";
    return nullptr;
  }
  return lib;
}

// Closing may unmap the library, so pointers taken from rtns() must not be called once this object
// is gone.
FilterLibrary::~FilterLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::vector<InfoAnswer> FilterLibrary::info() const {
  struct Query {
    uint16_t id;
    const char* name;
    enum { U16, U16List, Text, U32 } kind;
  };
  static const Query kQueries[] = {
      {1, "state block size", Query::U16},    {2, "routine table offset", Query::U16},
      {3, "constant 3", Query::U16},          {4, "constant 4", Query::U16},
      {5, "identity table size", Query::U16}, {6, "identity numbers", Query::U16},
      {7, "identity", Query::U16List},        {8, "build date", Query::Text},
      {9, "build time", Query::Text},         {10, "constant 10", Query::U16},
      {11, "constant 11", Query::U16},        {12, "constant 12", Query::U32},
  };
  std::vector<InfoAnswer> answers;
  const uint16_t idCount = infoU16(rtns_.GetInfo, 6);
  for (const Query& q : kQueries) {
    // Room for the longest answer: the identity list or a 12-byte text.
    std::array<unsigned char, 64> buf{};
    std::string value;
    // The buffer is zeroed anew for each query, so a short answer is followed by zeros, not by
    // bytes of the one before.
    if (rtns_.GetInfo(buf.data(), q.id, nullptr) != 1) {
      value = "(no answer)";
    } else if (q.kind == Query::U16) {
      uint16_t v;
      std::memcpy(&v, buf.data(), sizeof v);
      value = std::to_string(v);
    } else if (q.kind == Query::U16List) {
      // Stops at 32 numbers, which is what the 64 bytes hold, whatever count the filter reports.
      for (uint16_t i = 0; i < idCount && i < buf.size() / 2; ++i) {
        uint16_t v;
        std::memcpy(&v, buf.data() + 2 * i, sizeof v);
        value += (i ? " " : "") + std::to_string(v);
      }
    } else if (q.kind == Query::Text) {
      // Ends the text within the buffer, so an answer without a terminator shows 63 characters at
      // most.
      buf.back() = 0;
      value = reinterpret_cast<const char*>(buf.data());
    } else {
      uint32_t v;
      std::memcpy(&v, buf.data(), sizeof v);
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", v);
      value = hex;
    }
    answers.push_back({q.id, q.name, value});
  }
  return answers;
}

}  // namespace wmhost
