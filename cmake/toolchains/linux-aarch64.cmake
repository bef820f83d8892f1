# 64-bit ARM Linux (Raspberry Pi 3 and later, most emulation handhelds) with Debian's cross compiler.
set(vantle_processor aarch64)
set(vantle_triple aarch64-linux-gnu)
set(vantle_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
