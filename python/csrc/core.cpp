// wmfilter._core: the host side (loader, sessions, document model,
// renderers, the conversion job) for Python, one file a job (bindings.h).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "host/render/presentation.h"
#include "host/session/document_job.h"
#include "python/csrc/bindings.h"

#ifdef WMF_PYTHON_MODULES
#include <dlfcn.h>

#include <filesystem>

#include "host/render/render_module.h"
#endif

namespace py = pybind11;
using namespace wmhost;
using wmpy::Library;

namespace {

#ifdef WMF_PYTHON_MODULES
// The run-time modules where CMake installs them, from this file's own
// folder (WMF_PYTHON_MODULES), then beside it.
void findModulesFromHere() {
  Dl_info info{};
  // dladdr is given this function's own address, so it names the shared object that holds this
  // code, wherever the package was installed. If it cannot tell, no folder is added.
  if (dladdr(reinterpret_cast<void*>(&findModulesFromHere), &info) == 0 || info.dli_fname == nullptr) return;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::absolute(info.dli_fname, ec).parent_path();
  if (ec) return;
  // Folders are added in this order, the installed layout first. lexically_normal folds any ".."
  // in the text alone, without asking the file system.
  addModuleFolder((here / WMF_PYTHON_MODULES).lexically_normal().string());
  addModuleFolder(here.string());
}
#endif

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The wmfilter host over libwmfilter.so (loaded at run time); see the wmfilter package.";
#ifdef WMF_PYTHON_MODULES
  findModulesFromHere();
#endif

  // The shared_ptr holder lets a Reader share ownership, so the library outlives the Python name
  // it was loaded under.
  py::class_<Library, std::shared_ptr<Library>>(m, "Library")
      .def_property_readonly("path", &Library::path)
      .def("info", [](const Library& l) {
        py::list out;
        for (const InfoAnswer& a : l.get().info()) out.append(py::make_tuple(a.id, a.name, a.value));
        return out;
      });

  m.def(
      "load_library",
      [](const std::string& path) -> py::object {
        std::string error;
        std::unique_ptr<FilterLibrary> lib;
        {
          py::gil_scoped_release nogil;
          // Only C++ values are touched while the GIL is released; the Python result is made after
          // it is back.
          lib = FilterLibrary::load(path, error);
        }
        // A failed load comes back as a str holding the reason, not as an exception, so the caller
        // has to tell it from a Library by type.
        if (!lib) return py::str(error);
        return py::cast(std::make_shared<Library>(std::move(lib)));
      },
      py::arg("path"));
  m.def("default_library_paths", &FilterLibrary::defaultPaths);

  // Library is registered above and Source by this first call, so the signatures pybind11 writes
  // for the later bindings can show their Python names.
  wmpy::bindSources(m);
  wmpy::bindRendering(m);
  wmpy::bindReader(m);
  wmpy::bindConversion(m);

  // The presentation tables, so that Python names what the renderers name.
  py::dict attributes, specials, modes;
  for (const AttributeStyle& a : attributeStyles()) attributes[py::int_(a.code)] = a.name;
  // A special without a text of its own is given to Python as a tab.
  for (const SpecialStyle& s : specialStyles())
    specials[py::int_(s.code)] = py::make_tuple(s.name, s.text != nullptr ? s.text : "\t");
  for (const ParagraphModeStyle& md : paragraphModeStyles()) modes[py::int_(md.mode)] = md.name;
  m.attr("ATTRIBUTES") = attributes;
  m.attr("SPECIALS") = specials;
  m.attr("MODES") = modes;
  m.attr("BREAK_PARAGRAPH") = int{VW_BREAK_PARAGRAPH};
  m.attr("BREAK_END") = int{VW_BREAK_END};
  m.attr("BREAK_CONTINUES") = int{kBreakContinues};
  m.attr("TAB_ALIGNED") = int{VW_TAB_ALIGNED};
  // The exact length chunk_at() accepts for a restart point; any other raises ValueError.
  m.attr("RESTART_POINT_BYTES") = int{VW_SAVE_DATA_BYTES};
  m.attr("ENDS_INSIDE_RECORD") = kEndsInsideRecord;
#ifdef WMF_PYTHON_LIBDIR
  m.attr("INSTALL_LIBDIR") = WMF_PYTHON_LIBDIR;
#else
  m.attr("INSTALL_LIBDIR") = "";
#endif
}
