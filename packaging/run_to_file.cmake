# cmake -DOUTPUT=file -DINPUT=file(optional) -P run_to_file.cmake -- program args...
# Runs a program and keeps its standard output in OUTPUT, failing the build
# when the program fails, so that a broken generator never installs an empty file.
set(command "")
set(take FALSE)
foreach(index RANGE ${CMAKE_ARGC})
  if(take)
    list(APPEND command "${CMAKE_ARGV${index}}")
  elseif("${CMAKE_ARGV${index}}" STREQUAL "--")
    set(take TRUE)
  endif()
endforeach()
set(input_option "")
if(DEFINED INPUT)
  set(input_option INPUT_FILE "${INPUT}")
endif()
execute_process(COMMAND ${command} ${input_option} OUTPUT_FILE "${OUTPUT}.part"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "${command} failed: ${status}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
