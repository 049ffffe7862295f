# 32-bit x86, Debian's i386, built by clang 19.
include(${CMAKE_CURRENT_LIST_DIR}/i686-linux-gnu.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross.cmake)
