# The part of host/ that needs only the public header, so that tests, fuzz
# targets and benchmarks use it wherever the library builds: calls as values
# and their one spelling (the trace language), the table of user words, and
# the adapter from an object to the output routines (a header).
add_library(wmhostcalls STATIC
  ${CMAKE_CURRENT_LIST_DIR}/call_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_words.cpp
)
target_include_directories(wmhostcalls PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(wmhostcalls PRIVATE ${WMF_WARNINGS})
