cmake_minimum_required(VERSION 3.25)
# Fails when an object compiled for a wider instruction set defines a symbol that other
# files could link to besides its entry points: an inline function or template emitted
# there as a weak symbol could be picked by the linker for every caller, and run those
# instructions on a CPU without them.
# cmake -DNM=<nm> -DOBJECTS=<object;...> -P CheckWideKernels.cmake
set(checked 0)
foreach(object IN LISTS OBJECTS)
    if(NOT object MATCHES "Kernels(Avx2|Avx512)\\.cpp\\.o$")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    execute_process(COMMAND ${NM} --defined-only -C ${object} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" symbols "${symbols}")
    foreach(line IN LISTS symbols)
        # Global (T, D, B, R) and weak (W, V, u) definitions; DWARF's personality reference is data.
        if(NOT line MATCHES "^[0-9a-f]+ [TDBRWVu] (.*)$")
            continue()
        endif()
        set(symbol "${CMAKE_MATCH_1}")
        if(NOT symbol MATCHES "^morvelle::Kernels::avx(2|512)\\(|^DW\\.ref\\.__gxx_personality_v0$")
            message(FATAL_ERROR "${object} exports ${symbol}")
        endif()
    endforeach()
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no wide-kernel object among the objects given")
endif()
message(STATUS "${checked} wide-kernel objects export only their entry points")
