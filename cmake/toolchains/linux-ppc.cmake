# 32-bit big-endian PowerPC Linux (the byte order of the Wii U, the PS3 and older Macs) with Debian's
# cross compiler.
set(vantle_processor ppc)
set(vantle_triple powerpc-linux-gnu)
set(vantle_qemu qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
