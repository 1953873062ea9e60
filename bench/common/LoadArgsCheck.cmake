# Runs PROGRAM with ARGS (separated by ",") and checks its exit status is WANT and that what it
# printed matches the regular expression MATCH.
string(REPLACE "," ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
if(NOT rc STREQUAL "${WANT}")
  message(FATAL_ERROR "${PROGRAM} ${args}: exit ${rc}, expected ${WANT}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${MATCH}")
  message(FATAL_ERROR "${PROGRAM} ${args}: printed no \"${MATCH}\"\n${out}${err}")
endif()
