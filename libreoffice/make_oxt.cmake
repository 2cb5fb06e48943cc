# Packs wmfilter.oxt (cmake -P, from CMakeLists.txt): the extension's own
# files (the component, its modules in pythonpath/), and wmview with the
# library in bin/ (stripped: debug data would make the extension ten times
# larger), zipped.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/META-INF ${STAGE}/bin ${STAGE}/pythonpath)
file(COPY ${SOURCE}/META-INF/manifest.xml DESTINATION ${STAGE}/META-INF)
# The lists come from CMakeLists.txt, the one place that names the files.
string(REPLACE "|" ";" top_files "${TOP_FILES}")
string(REPLACE "|" ";" module_files "${MODULE_FILES}")
file(COPY ${top_files} ${DESCRIPTION} DESTINATION ${STAGE})
# The component's own modules: LibreOffice puts pythonpath/ on its sys.path.
file(COPY ${module_files} DESTINATION ${STAGE}/pythonpath)
# wmview finds the library and its OpenDocument module beside itself.
foreach(pair "${WMVIEW}|wmview" "${LIBRARY}|libwmfilter.so.1" "${ODF_MODULE}|libwmview-odf.so")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 name)
  if(STRIP)
    execute_process(COMMAND ${STRIP} --strip-unneeded -o ${STAGE}/bin/${name} ${from} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot strip ${from}")
    endif()
  else()
    file(COPY_FILE ${from} ${STAGE}/bin/${name})
  endif()
endforeach()
file(REMOVE ${OUTPUT}.part)
file(GLOB entries RELATIVE ${STAGE} ${STAGE}/*)
list(SORT entries)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.part --format=zip ${entries}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot zip ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
