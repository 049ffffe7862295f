# 64-bit little-endian POWER, Debian's ppc64el, built by clang 19.
include(${CMAKE_CURRENT_LIST_DIR}/powerpc64le-linux-gnu.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross.cmake)
