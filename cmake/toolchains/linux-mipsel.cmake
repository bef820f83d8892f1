# 32-bit little-endian MIPS Linux (the processor of the OpenDingux handhelds) with Debian's cross compiler.
set(vantle_processor mipsel)
set(vantle_triple mipsel-linux-gnu)
set(vantle_qemu qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
