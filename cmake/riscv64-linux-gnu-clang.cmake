# 64-bit RISC-V built by clang 19, which has the RVV intrinsics that GCC 12
# lacks, and linked by lld 19 (lld-19): Debian 12's GNU ld crashes on the
# debug information that clang 19 writes for riscv64.
include(${CMAKE_CURRENT_LIST_DIR}/riscv64-linux-gnu.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
