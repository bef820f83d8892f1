# 32-bit x86 Linux with Debian's cross compiler.
set(vantle_processor i686)
set(vantle_triple i686-linux-gnu)
set(vantle_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
