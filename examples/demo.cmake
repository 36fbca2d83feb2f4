# The demo run: a fresh copy of the sample board in DEMO, `orvstats -*` in it, then
# the bulletin SHOW on the terminal through orvview. The reports land in DEMO only.
file(REMOVE_RECURSE ${DEMO})
file(COPY ${SAMPLE}/ DESTINATION ${DEMO})
find_program(ICONV iconv)
if(ICONV)
  # Run under cmake, orvstats writes to a pipe, so its banner rule comes out as the
  # code page 437 bytes themselves: show it through iconv like the bulletin below.
  execute_process(COMMAND ${ORVSTATS} -* COMMAND ${ICONV} -f CP437 -t UTF-8
                  WORKING_DIRECTORY ${DEMO} RESULTS_VARIABLE statuses)
  list(GET statuses 0 status)
else()
  execute_process(COMMAND ${ORVSTATS} -* WORKING_DIRECTORY ${DEMO} RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orvstats ended with status ${status}")
endif()
message(STATUS "Bulletins written to ${DEMO}; here is ${SHOW}:")
execute_process(COMMAND ${ORVVIEW} ${DEMO}/${SHOW} RESULT_VARIABLE shown)
if(NOT shown EQUAL 0)
  message(FATAL_ERROR "orvview ended with status ${shown}")
endif()
