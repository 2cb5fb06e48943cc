// A document's paragraphs as Python reads them: a batch at a time, so
// memory holds a batch whatever the document's size, or a chunk alone from
// its restart point.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "host/forensics/truncation.h"
#include "host/model/document_model.h"
#include "host/session/document_job.h"
#include "host/session/session.h"
#include "python/csrc/bindings.h"

namespace wmpy {

using namespace wmhost;

namespace {

py::object layoutTuple(const Layout& l) {
  py::tuple tabs(l.tabs.size());
  for (size_t i = 0; i < l.tabs.size(); ++i) {
    const TabStop& t = l.tabs[i];
    tabs[i] = py::make_tuple(t.position, t.type, t.alignChar, t.leader);
  }
  return py::make_tuple(l.leftMargin, l.rightMargin, l.indent, l.lineSpacing, tabs);
}

// (index, break type, layout, items); an item is (text, attribute bits,
// mode) or (special code, mode).
py::object paragraphTuple(const Paragraph& p) {
  py::tuple items(p.items.size());
  for (size_t i = 0; i < p.items.size(); ++i) {
    const Item& it = p.items[i];
    if (it.kind == Item::Text) {
      py::object text = py::reinterpret_steal<py::object>(
          PyUnicode_DecodeLatin1(it.text.data(), static_cast<py::ssize_t>(it.text.size()), nullptr));
      if (!text) throw py::error_already_set();
      items[i] = py::make_tuple(text, it.attrs, it.mode);
    } else {
      items[i] = py::make_tuple(it.special, it.mode);
    }
  }
  return py::make_tuple(p.index, p.breakType, layoutTuple(p.layout), items);
}

class Queue : public ParagraphSink {
 public:
  void paragraph(const Paragraph& p) override {
    bytes += sizeof p;
    for (const Item& i : p.items) bytes += sizeof i + i.text.size();
    paragraphs.push_back(p);
  }
  std::deque<Paragraph> take() {
    bytes = 0;
    return std::exchange(paragraphs, {});
  }
  std::deque<Paragraph> paragraphs;
  size_t bytes = 0;
};

// Reads a document a chunk at a time, handing its paragraphs over in small
// batches, so memory holds a batch whatever the document's size.
class Reader {
 public:
  Reader(std::shared_ptr<Library> lib, std::shared_ptr<Source> source)
      : lib_(std::move(lib)), source_(std::move(source)) {}

  // "" when the document opened as WordMARC, else the reason.
  std::string open(uint64_t firstIndex) {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::string e = openDocument(lib_->get(), source_->get(), session_, &walk_); !e.empty()) return e;
    builder_ = std::make_unique<DocumentBuilder>(queue_, firstIndex);
    session_->setSink(builder_.get());
    session_->setStopAtParagraphs(true);
    return {};
  }

  // The next paragraphs; empty once the document is done.
  py::list next() {
    std::deque<Paragraph> taken;
    {
      py::gil_scoped_release nogil;
      std::lock_guard<std::mutex> lock(mutex_);
      refuseIfClosed();
      constexpr size_t kBatchBytes = size_t{1} << 18;
      while (session_ && !session_->ended() && queue_.bytes < kBatchBytes && queue_.paragraphs.size() < 256)
        session_->readChunk();
      if (session_ && session_->ended()) noteEnd();
      taken = queue_.take();
    }
    return toPython(taken);
  }

  // Chunk from `point` alone: restores it and reads one chunk.
  py::list chunkAt(const std::string& point, uint64_t index) {
    if (point.size() != VW_SAVE_DATA_BYTES)
      throw py::value_error("a restart point is " + std::to_string(VW_SAVE_DATA_BYTES) + " bytes, not " +
                            std::to_string(point.size()));
    RestartPoint p;
    std::memcpy(p.data(), point.data(), p.size());
    std::deque<Paragraph> taken;
    {
      py::gil_scoped_release nogil;
      std::lock_guard<std::mutex> lock(mutex_);
      refuseIfClosed();
      if (!session_) throw std::runtime_error("the document is not open");
      // The session hands the old builder what it still holds before it
      // takes the new one, so the old one goes only after the change.
      auto builder = std::make_unique<DocumentBuilder>(queue_, index);
      session_->setSink(builder.get());
      builder_ = std::move(builder);
      if (!session_->restore(p)) throw std::runtime_error("cannot seek to the restart point");
      session_->readChunk();
      taken = queue_.take();
    }
    return toPython(taken);
  }

  // Reads to the end with no output; true when the data ended inside a
  // record (the document was cut short).
  bool readThrough() {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    refuseIfClosed();
    if (!session_) throw std::runtime_error("the document is not open");
    session_->setSink(nullptr);
    session_->setStopAtParagraphs(false);
    while (!session_->ended()) session_->readChunk();
    noteEnd();
    return *endsInsideRecord_;
  }

  // Once the read reached the end of the data: whether it ended inside a
  // record; None before.
  std::optional<bool> endsInsideRecord() const { return endsInsideRecord_; }

  bool ended() const { return session_ && session_->ended(); }
  std::string readFailure() const { return session_ ? wmhost::readFailure(*session_) : std::string(); }
  // Any thread may close the reader, even while another reads through it:
  // that read ends first, and every later one raises ValueError.
  void close() {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    session_.reset();
    builder_.reset();
  }

 private:
  // With the mutex held; pybind11 raises ValueError for it.
  void refuseIfClosed() const {
    if (closed_) throw py::value_error("the document is closed");
  }

  void noteEnd() {
    // The walk has seen what the reads took; it reads only the rest.
    if (!endsInsideRecord_) endsInsideRecord_ = walk_.finish(source_->get()).has_value();
  }
  static py::list toPython(const std::deque<Paragraph>& paragraphs) {
    py::list out;
    for (const Paragraph& p : paragraphs) out.append(paragraphTuple(p));
    return out;
  }

  std::shared_ptr<Library> lib_;
  std::shared_ptr<Source> source_;
  std::mutex mutex_;
  Queue queue_;
  wmhost::RecordWalk walk_;  // the record lengths, through the bytes the reads take
  std::unique_ptr<Session> session_;
  std::unique_ptr<DocumentBuilder> builder_;
  std::optional<bool> endsInsideRecord_;
  bool closed_ = false;
};

}  // namespace

void bindReader(py::module_& m) {
  py::class_<Reader>(m, "Reader")
      .def(py::init<std::shared_ptr<Library>, std::shared_ptr<Source>>())
      .def("open", &Reader::open, py::arg("first_index") = 0)
      .def("next", &Reader::next)
      .def("chunk_at", &Reader::chunkAt)
      .def("read_through", &Reader::readThrough)
      .def_property_readonly("ends_inside_record", &Reader::endsInsideRecord)
      .def_property_readonly("ended", &Reader::ended)
      .def("read_failure", &Reader::readFailure)
      .def("close", &Reader::close);
}

}  // namespace wmpy
