# 32-bit ARM Linux with hardware floating point (32-bit Raspberry Pi OS, older handhelds) with Debian's
# cross compiler.
set(vantle_processor armv7l)
set(vantle_triple arm-linux-gnueabihf)
set(vantle_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
