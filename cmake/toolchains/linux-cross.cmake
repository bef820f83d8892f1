# What every Linux cross build shares, included by each platform's toolchain file after it has set
# vantle_processor (CMake's name for the processor), vantle_triple (Debian's name for the cross compiler's
# target) and vantle_qemu (the qemu-user program). The tests run under qemu-user with the cross compiler's
# own C library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${vantle_processor})
set(CMAKE_C_COMPILER ${vantle_triple}-gcc)
set(CMAKE_CXX_COMPILER ${vantle_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${vantle_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${vantle_qemu} -L /usr/${vantle_triple})
