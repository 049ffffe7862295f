# 64-bit Arm, Debian's arm64, built by clang 19.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross.cmake)
