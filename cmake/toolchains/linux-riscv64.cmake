# 64-bit RISC-V Linux with Debian's cross compiler.
set(vantle_processor riscv64)
set(vantle_triple riscv64-linux-gnu)
set(vantle_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
