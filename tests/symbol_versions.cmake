# The built Linux core loads beside an older system's libraries: it needs no C++ runtime symbol newer than
# GCC 8's and no C library symbol newer than LIBC. Run on the build machine with the target's binutils:
#   cmake -DCORE=FILE -DOBJDUMP=OBJDUMP -DLIBC=VERSION -P symbol_versions.cmake
cmake_minimum_required(VERSION 3.16)
set(newest_GLIBCXX 3.4.25)
set(newest_CXXABI 1.3.11)
set(newest_GLIBC ${LIBC})

execute_process(COMMAND ${OBJDUMP} -T ${CORE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CORE}: ${OBJDUMP} -T failed")
endif()
# A dynamic symbol's line ends in its version, bracketed where it is not the default one, and its name.
string(REGEX MATCHALL "[( ](GLIBCXX|CXXABI|GLIBC)_[0-9.]+\\)? +[^ \n]+\n" uses "${dump}")
set(too_new)
foreach(use IN LISTS uses)
    string(REGEX REPLACE "^[( ]([A-Z]+)_([0-9.]+)\\)? +([^ \n]+)\n$" "\\1;\\2;\\3" fields "${use}")
    list(GET fields 0 library)
    list(GET fields 1 version)
    list(GET fields 2 name)
    if(version VERSION_GREATER newest_${library})
        list(APPEND too_new "${name} (${library}_${version})")
    endif()
endforeach()
if(too_new)
    string(REPLACE ";" ", " too_new "${too_new}")
    message(FATAL_ERROR "${CORE}: needs symbols newer than GLIBCXX_${newest_GLIBCXX}, CXXABI_${newest_CXXABI} "
                        "and GLIBC_${newest_GLIBC}: ${too_new}")
endif()
message(STATUS "${CORE}: nothing newer than GLIBCXX_${newest_GLIBCXX}, CXXABI_${newest_CXXABI} and GLIBC_${newest_GLIBC}")
