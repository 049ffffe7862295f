# 64-bit RISC-V built by clang 19, whose RVV intrinsics GCC 12 lacks,
# against the C++ library of Debian's cross compiler (g++-riscv64-linux-gnu),
# and linked by lld 19 (lld-19): Debian 12's GNU ld crashes on the debug
# information that clang 19 writes for riscv64.
include(${CMAKE_CURRENT_LIST_DIR}/riscv64-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${escape_special_triplet})
set(CMAKE_CXX_COMPILER_TARGET ${escape_special_triplet})
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
