#include "host/session/loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace wmhost {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSoname = "libwmfilter.so.1";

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
  return paths;
}

std::unique_ptr<FilterLibrary> FilterLibrary::loadDefault(const std::string& override, std::string& error) {
  if (!override.empty()) return load(override, error);
  for (const std::string& candidate : defaultPaths()) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return load(candidate, error);
  }
  // Then wherever the dynamic loader finds the SONAME: LD_LIBRARY_PATH, the
  // system's folders. No build path is compiled in, so an installed program
  // moved elsewhere never reaches back into the tree it was built in.
  std::shared_ptr<void> handle(dlopen(kSoname, RTLD_NOW | RTLD_LOCAL), [](void* h) {
    if (h != nullptr) dlclose(h);
  });
  link_map* map = nullptr;
  if (handle == nullptr || dlinfo(handle.get(), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    error = "libwmfilter.so: not found beside wmview, in ../lib or on the loader's path (give --filter PATH)";
    return nullptr;
  }
  return bindOpened(map->l_name, std::move(handle), error);
}

std::unique_ptr<FilterLibrary> FilterLibrary::load(const std::string& path, std::string& error) {
  // A path without a slash would make dlopen search the system paths.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  if (access(openPath.c_str(), R_OK) != 0) {
    error = path + ": unreadable filter: " + std::strerror(errno);
    return nullptr;
  }
  std::shared_ptr<void> handle(dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL), [](void* h) {
    if (h != nullptr) dlclose(h);
  });
  if (handle == nullptr) {
    const char* reported = dlerror();
    std::string why = reported != nullptr ? reported : "dlopen failed";
    // dlerror names the file itself; the message names it once.
    if (why.rfind(openPath + ": ", 0) == 0) why.erase(0, openPath.size() + 2);
    error = path + ": unreadable filter: " + why;
    return nullptr;
  }
  return bindOpened(path, std::move(handle), error);
}

std::unique_ptr<FilterLibrary> FilterLibrary::bindOpened(const std::string& path,
                                                         std::shared_ptr<void> handle, std::string& error) {
  auto lib = bind(path, reinterpret_cast<GetRtnsFn>(dlsym(handle.get(), "VwGetRtns")),
                  reinterpret_cast<GetInfoFn>(dlsym(handle.get(), "VwGetInfo")),
                  static_cast<const VwOverlayIdEntry*>(dlsym(handle.get(), "VwWmOverlayId")), error);
  if (lib) lib->handle_ = std::move(handle);
  return lib;
}

}  // namespace wmhost
