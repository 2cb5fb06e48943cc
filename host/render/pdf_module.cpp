/*
 * Finds the PDF module on disk and hands out renderers made by the function it exports. Both
 * public calls go through loaded(), so whichever runs first does the search. The outcome is kept
 * for the process, failure included: a module installed later is not noticed.
 */
#include "host/render/pdf_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "host/render/renderer.h"

namespace wmhost {
namespace {

// After the search one of the two is set: make on success, why on failure.
struct Loaded {
  MakePdfRendererFn make = nullptr;
  std::string why;
};

const Loaded& loaded() {
  static Loaded result;
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      result.why = "the PDF module was not looked for (no /proc/self/exe)";
      return;
    }
    const std::filesystem::path dir = exe.parent_path();
    const std::vector<std::filesystem::path> candidates = {
        dir / kPdfModuleName, dir / ".." / WMHOST_INSTALL_LIBDIR / "wmfilter" / kPdfModuleName,
        dir / ".." / "lib" / "wmfilter" / kPdfModuleName};
    for (const std::filesystem::path& p : candidates) {
      // The module stays loaded for good: renderers it made may outlive any
      // owner that would close it.
      void* handle = dlopen(p.lexically_normal().c_str(), RTLD_NOW | RTLD_LOCAL);
      // A file that will not load, or that lacks the entry symbol, does not end the search; the
      // next candidate is tried.
      if (handle == nullptr) continue;
      if (auto* make = reinterpret_cast<MakePdfRendererFn>(dlsym(handle, kPdfModuleEntry))) {
        result.make = make;
        return;
      }
    }
    result.why = std::string("its module ") + kPdfModuleName + " was not found beside " +
                 exe.filename().string() + " or in ../lib/wmfilter";
  });
  return result;
}

}  // namespace

bool pdfModuleFound(std::string* why) {
  const Loaded& l = loaded();
  if (why != nullptr) *why = l.why;
  return l.make != nullptr;
}

std::unique_ptr<Renderer> makePdfRenderer(std::ostream& out) {
  const Loaded& l = loaded();
  return l.make != nullptr ? std::unique_ptr<Renderer>(l.make(out)) : nullptr;
}

}  // namespace wmhost
