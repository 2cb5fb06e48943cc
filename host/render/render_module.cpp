/*
 * Loads renderers from shared libraries at run time, so the program can start without them and
 * report which one is absent. A factory asks for its module's entry point; the first request
 * searches the candidate paths, and the outcome, found or not, is kept for the life of the
 * process. Folders have to be added before the first request for a module, since a later addition
 * no longer affects it.
 */
#include "host/render/render_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "host/render/renderer.h"

namespace wmhost {
namespace {

struct Loaded {
  std::once_flag once;
  void* entry = nullptr;
  std::string why;
};

std::mutex gFoldersMutex;
std::vector<std::filesystem::path> gFolders;  // addModuleFolder's

// Candidates are tried in order: added folders first, in the order they were added, then the
// places relative to the executable. A library that loads but lacks the entry symbol is passed
// over like one that fails to load.
void load(const RendererModule& module, Loaded& result) {
  std::vector<std::filesystem::path> candidates;
  {
    // Held just for the copy, so no dlopen runs under the lock.
    std::lock_guard<std::mutex> lock(gFoldersMutex);
    for (const std::filesystem::path& f : gFolders) candidates.push_back(f / module.file);
  }
  // With an error code the call does not throw; if the link can't be read, the added folders alone
  // are searched.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path dir = exe.parent_path();
    for (const std::filesystem::path& p :
         {dir / module.file, dir / ".." / WMHOST_INSTALL_LIBDIR / "wmfilter" / module.file,
          dir / ".." / "lib" / "wmfilter" / module.file})
      candidates.push_back(p);
  }
  for (const std::filesystem::path& p : candidates) {
    // The module stays loaded for good: renderers it made may outlive any
    // owner that would close it.
    void* handle = dlopen(p.lexically_normal().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) continue;
    if (void* entry = dlsym(handle, module.entry)) {
      result.entry = entry;
      return;
    }
  }
  std::string where;
  {
    std::lock_guard<std::mutex> lock(gFoldersMutex);
    for (const std::filesystem::path& f : gFolders) where += "in " + f.lexically_normal().string() + ", ";
  }
  std::string libdirs = "../" + std::string(WMHOST_INSTALL_LIBDIR) + "/wmfilter";
  // With "lib64" the text names both ../lib64/wmfilter and ../lib/wmfilter; with "lib" they are
  // the same folder, named once.
  if (std::string_view(WMHOST_INSTALL_LIBDIR) != "lib") libdirs += " or ../lib/wmfilter";
  result.why = std::string("its module ") + module.file + " was not found " + where + "beside " +
               (ec ? std::string("the program") : exe.filename().string()) + " or in " + libdirs;
}

// Looked for once per process, whichever thread asks first.
const Loaded& loaded(const RendererModule& module) {
  static std::array<Loaded, kRendererModules> modules;
  Loaded& result = modules.at(static_cast<size_t>(module.index));
  // Other threads wait here until the first search ends, then read a result that no longer
  // changes.
  std::call_once(result.once, [&] { load(module, result); });
  return result;
}

}  // namespace

void addModuleFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gFoldersMutex);
  gFolders.emplace_back(folder);
}

bool moduleFound(const RendererModule& module, std::string* why) {
  const Loaded& l = loaded(module);
  // Empty when the module was found.
  if (why != nullptr) *why = l.why;
  return l.entry != nullptr;
}

std::unique_ptr<Renderer> makePdfRendererFromModule(std::ostream& out) {
  // dlsym gives an untyped address, so this type must match the module's function exactly; nothing
  // checks it.
  auto* make = reinterpret_cast<MakePdfRendererFn>(loaded(kPdfModule).entry);
  return make != nullptr ? std::unique_ptr<Renderer>(make(out)) : nullptr;
}

std::unique_ptr<Renderer> makeOdfRendererFromModule(std::ostream& out, bool flat) {
  auto* make = reinterpret_cast<MakeOdfRendererFn>(loaded(kOdfModule).entry);
  return make != nullptr ? std::unique_ptr<Renderer>(make(out, flat)) : nullptr;
}

std::unique_ptr<Renderer> makePagePictureRendererFromModule(std::ostream& out, bool svg,
                                                            const PagePicture& picture) {
  auto* make = reinterpret_cast<MakePagePictureRendererFn>(loaded(kPagePictureModule).entry);
  return make != nullptr ? std::unique_ptr<Renderer>(make(out, svg, picture)) : nullptr;
}

}  // namespace wmhost
