cmake_minimum_required(VERSION 3.25)
# Runs a GoogleTest executable on a filter, and fails before it runs when one of the
# filter's positive patterns selects no test once the negative ones are applied: a suite or
# test renamed elsewhere would otherwise drop out of the run without a word. (GoogleTest
# 1.12 has no --gtest_fail_if_no_test_selected, and it would miss one dead pattern of several.)
# cmake -DEXECUTABLE=<test executable> -DFILTER=<positive:...[-negative:...]> [-DEMULATOR=<command;...>]
#       -P RunTestFilter.cmake      (EMULATOR: what runs a cross build's executable here)
string(FIND "${FILTER}" "-" dash)
if(dash EQUAL -1)
    set(positives "${FILTER}")
    set(negatives "")
else()
    string(SUBSTRING "${FILTER}" 0 ${dash} positives)
    string(SUBSTRING "${FILTER}" ${dash} -1 negatives) # with its "-"
endif()
string(REPLACE ":" ";" positives "${positives}")
list(REMOVE_ITEM positives "")
if(NOT positives)
    set(positives "*") # as GoogleTest reads a filter of negative patterns only
endif()

foreach(pattern IN LISTS positives)
    execute_process(COMMAND ${EMULATOR} "${EXECUTABLE}" --gtest_list_tests "--gtest_filter=${pattern}${negatives}"
        OUTPUT_VARIABLE listed COMMAND_ERROR_IS_FATAL ANY)
    # The listing names each suite at the start of a line and each of its tests indented.
    if(NOT listed MATCHES "\n  [^\n]")
        message(FATAL_ERROR "no test matches ${pattern}${negatives}")
    endif()
endforeach()

execute_process(COMMAND ${EMULATOR} "${EXECUTABLE}" "--gtest_filter=${FILTER}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_filter=${FILTER} failed: ${result}")
endif()
