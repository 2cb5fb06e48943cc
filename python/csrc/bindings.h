// What the files of wmfilter._core share: the library and the source every
// binding takes, and each file's part of the module (core.cpp puts them
// together). The filter library is loaded at run time by the host's
// loader, never linked. Every read runs with the GIL released; a caller's
// file object is called back with the GIL taken again.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "host/render/renderer.h"
#include "host/session/loader.h"
#include "host/sources/document_source.h"

namespace wmpy {

namespace py = pybind11;

// A loaded filter library; sessions on any thread share it.
class Library {
 public:
  explicit Library(std::unique_ptr<wmhost::FilterLibrary> lib) : lib_(std::move(lib)) {}
  const wmhost::FilterLibrary& get() const { return *lib_; }
  std::string path() const { return lib_->path(); }

 private:
  std::unique_ptr<wmhost::FilterLibrary> lib_;
};

class PyFileCallbacks;

// Where a document comes from, with what keeps its bytes alive.
class Source {
 public:
  static std::shared_ptr<Source> fromPath(std::string path);
  static std::shared_ptr<Source> fromBuffer(const py::buffer& buffer);
  static std::shared_ptr<Source> fromFile(py::object file);
  ~Source();

  const wmhost::DocumentSource& get() const { return *source_; }
  // The first failure of a caller's file object since the last call, or
  // None: its own exception, or (kind, message) with kind "type", "value"
  // or "read".
  py::object takeError();

 private:
  Source() = default;
  std::optional<wmhost::DocumentSource> source_;
  std::unique_ptr<py::buffer_info> buffer_;
  std::shared_ptr<PyFileCallbacks> callbacks_;
};

// The format of that name; ValueError for none.
wmhost::Format formatByName(const std::string& name);

// What a file object answered, for a message: its repr, cut short.
std::string shown(const py::handle& value);

void bindSources(py::module_& m);     // sources.cpp: Source, identification
void bindRendering(py::module_& m);   // rendering.cpp: whole renderings, chunks, formats
void bindReader(py::module_& m);      // reader.cpp: paragraphs a batch at a time
void bindConversion(py::module_& m);  // conversion.cpp: outputs, placement, summaries

}  // namespace wmpy
