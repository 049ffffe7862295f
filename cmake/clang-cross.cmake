# Included after a target's own toolchain file: builds with clang 19 in
# place of Debian's cross compiler, against that compiler's C++ library and
# with its binutils (package g++-<triplet>).
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${escape_special_triplet})
set(CMAKE_CXX_COMPILER_TARGET ${escape_special_triplet})
