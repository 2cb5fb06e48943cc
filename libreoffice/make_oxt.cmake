# Packs wmfilter.oxt (cmake -P, from CMakeLists.txt): the extension's own
# files (the component, its modules in pythonpath/), and wmview with the
# library in bin/ (stripped: debug data would make the extension ten times
# larger), zipped.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/META-INF ${STAGE}/bin ${STAGE}/pythonpath)
file(COPY ${SOURCE}/META-INF/manifest.xml DESTINATION ${STAGE}/META-INF)
file(COPY ${SOURCE}/Types.xcu ${SOURCE}/Filter.xcu ${SOURCE}/wmfilter_lo.py ${DESCRIPTION} DESTINATION ${STAGE})
# The component's own modules: LibreOffice puts pythonpath/ on its sys.path.
file(COPY ${SOURCE}/pythonpath/wmfilter_wmview.py ${SOURCE}/pythonpath/wmfilter_signature.py DESTINATION ${STAGE}/pythonpath)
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
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.part --format=zip
    META-INF description.xml Types.xcu Filter.xcu wmfilter_lo.py pythonpath bin
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot zip ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
