# Runs PROGRAM ARG and checks its exit status is WANT and that it printed a usage line.
execute_process(COMMAND ${PROGRAM} ${ARG} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
if(NOT rc STREQUAL "${WANT}")
  message(FATAL_ERROR "${PROGRAM} ${ARG}: exit ${rc}, expected ${WANT}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "usage: ")
  message(FATAL_ERROR "${PROGRAM} ${ARG}: no usage line\n${out}${err}")
endif()
