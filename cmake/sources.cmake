# Every product source, room by room, relative to the top of the tree: the
# native build, the browser build (web/) and the Python package's setup.py
# read their lists here and nowhere else. One `set(` a list, one file a line.

# The library (include <- filter <- io <- reader).
set(wmf_sources_library
  filter/entry_table.cpp
  filter/info.cpp
  filter/lifecycle.cpp
  filter/output_table.cpp
  io/block_file.cpp
  io/char_file.cpp
  reader/decimal_tab.cpp
  reader/escapes.cpp
  reader/format_record.cpp
  reader/stream_open.cpp
  reader/text_loop.cpp
)

# host/calls: the output-call language (a call as a value, its encoder, user
# words); the test kit, the fuzz targets and the 32-bit build use only this.
set(wmf_sources_calls
  host/calls/call_encoder.cpp
  host/calls/user_words.cpp
)

# host/sources: the files the filter reads.
set(wmf_sources_sources
  host/sources/host_file.cpp
  host/sources/file_ops.cpp
  host/sources/memory_file.cpp
  host/sources/callback_file.cpp
  host/sources/document_source.cpp
)

# host/tool_io: the files a tool reads and writes for a user.
set(wmf_sources_tool_io
  host/tool_io/input_source.cpp
  host/tool_io/long_path.cpp
  host/tool_io/output_target.cpp
  host/tool_io/temporary_file.cpp
)

# host/model: the document model a sink builds.
set(wmf_sources_model
  host/model/document_model.cpp
)

# host/render: one renderer per format over the model.
set(wmf_sources_render
  host/render/presentation.cpp
  host/render/text_layout.cpp
  host/render/render_text.cpp
  host/render/render_html.cpp
  host/render/render_markdown.cpp
  host/render/tab_table.cpp
  host/render/render_pandoc.cpp
  host/render/render_json.cpp
  host/render/render_trace.cpp
  host/render/renderer.cpp
  host/render/page_fit.cpp
  host/render/damage_note.cpp
  host/render/document_title.cpp
)

# host/render/pdf: PDF output and the pictures of its pages (PNG, SVG), built
# only where pango and cairo are found, as a module of its own
# (libwmview-pdf.so) that the render room loads when one of them is asked for.
set(wmf_sources_pdf
  host/render/pdf/cairo_output.cpp
  host/render/pdf/grid_face.cpp
  host/render/pdf/page_painter.cpp
  host/render/pdf/spooled_pages.cpp
  host/render/pdf/render_pdf.cpp
  host/render/pdf/render_page_picture.cpp
)
# How the render room finds and loads its modules.
set(wmf_sources_module_loader
  host/render/render_module.cpp
)

# host/render/odf: OpenDocument output, built only where librevenge,
# libodfgen and libzip are found: a module of its own (libwmview-odf.so) for
# the programs, linked in where a build has no place for a module beside it
# (the Python package).
set(wmf_sources_odf
  host/render/odf/render_odf.cpp
  host/render/odf/odf_package.cpp
  host/render/odf/odf_splice.cpp
  host/render/odf/odf_style_ids.cpp
  host/render/odf/odf_body.cpp
  host/render/odf/odf_deflate.cpp
)

# host/forensics: byte-level checks that need no filter: identification by
# record structure, and where a document is cut.
set(wmf_sources_forensics
  host/forensics/identification.cpp
  host/forensics/truncation.cpp
)

# host/session: the filter's table, one open document, the whole-document jobs.
set(wmf_sources_session
  host/session/filter_library.cpp
  host/session/session.cpp
  host/session/background_sink.cpp
  host/session/document_job.cpp
  host/session/conversion.cpp
  host/session/conversion_report.cpp
)

# The Python package's extension module, wmfilter._core, one file a job.
set(wmf_sources_python
  python/csrc/core.cpp
  python/csrc/sources.cpp
  python/csrc/rendering.cpp
  python/csrc/reader.cpp
  python/csrc/conversion.cpp
)

# The loader (dlopen); the browser build links the filter in instead.
set(wmf_sources_loader
  host/session/loader.cpp
)

get_filename_component(wmf_source_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# wmf_sources(VAR ROOM...) sets VAR to the rooms' sources as absolute paths.
function(wmf_sources var)
  set(paths)
  foreach(room ${ARGN})
    foreach(f ${wmf_sources_${room}})
      list(APPEND paths ${wmf_source_top}/${f})
    endforeach()
  endforeach()
  set(${var} ${paths} PARENT_SCOPE)
endfunction()
