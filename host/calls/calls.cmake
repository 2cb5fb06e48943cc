# host/calls as a library of its own, so that tests, fuzz targets and
# benchmarks use it wherever the library builds: calls as values and their
# one spelling (the trace language), the table of user words, and the
# adapter from an object to the output routines (a header).
wmf_sources(wmf_calls_files calls)
add_library(wmhostcalls STATIC ${wmf_calls_files})
target_include_directories(wmhostcalls PUBLIC ${wmf_source_top} ${wmf_source_top}/include)
target_compile_options(wmhostcalls PRIVATE ${WMF_WARNINGS})
