# The built core's exports are exactly the 25 libretro entry points, and a Windows core needs no DLL
# beyond those every Windows has. Run on the build machine with the target's binutils:
#   cmake -DCORE=FILE -DNM=NM -DOBJDUMP=OBJDUMP -P exports.cmake
cmake_minimum_required(VERSION 3.25)
set(entry_points
    retro_api_version retro_cheat_reset retro_cheat_set retro_deinit retro_get_memory_data
    retro_get_memory_size retro_get_region retro_get_system_av_info retro_get_system_info retro_init
    retro_load_game retro_load_game_special retro_reset retro_run retro_serialize retro_serialize_size
    retro_set_audio_sample retro_set_audio_sample_batch retro_set_controller_port_device
    retro_set_environment retro_set_input_poll retro_set_input_state retro_set_video_refresh
    retro_unload_game retro_unserialize)
# The C runtime MinGW links against and the kernel: present on every Windows since XP.
set(system_dlls KERNEL32.dll msvcrt.dll)

function(fail what)
    message(FATAL_ERROR "${CORE}: ${what}")
endfunction()

if(CORE MATCHES "\\.dll$")
    execute_process(COMMAND ${OBJDUMP} -p ${CORE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        fail("${OBJDUMP} -p failed")
    endif()
    # The export name table's lines are "[ordinal] name"; the address table's "[index] +base[ordinal] ...".
    string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*\n" exports "${dump}")
    list(TRANSFORM exports REPLACE "^\t\\[ *[0-9]+\\] ([A-Za-z0-9_]+)\n$" "\\1")
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    list(TRANSFORM imports REPLACE "^DLL Name: " "")
    foreach(dll IN LISTS imports)
        if(NOT dll IN_LIST system_dlls)
            fail("imports ${dll}, which Windows does not have")
        endif()
    endforeach()
else()
    execute_process(COMMAND ${NM} -D --defined-only ${CORE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        fail("${NM} -D failed")
    endif()
    # Every defined dynamic symbol, as "T name" for code.
    string(REGEX MATCHALL "[^ \n]+ [^ \n]+\n" symbols "${dump}")
    set(exports)
    foreach(symbol IN LISTS symbols)
        string(STRIP "${symbol}" symbol)
        string(REPLACE " " ";" fields "${symbol}")
        list(GET fields 0 type)
        list(GET fields 1 name)
        if(NOT type STREQUAL "T")
            fail("exports ${name} as ${type}, not as code")
        endif()
        list(APPEND exports ${name})
    endforeach()
endif()

list(SORT exports)
if(NOT exports STREQUAL entry_points)
    string(REPLACE ";" " " exports "${exports}")
    fail("exports [${exports}], not the 25 entry points")
endif()
message(STATUS "${CORE}: the 25 entry points and nothing else")
