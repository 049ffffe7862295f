# 32-bit Arm with hardware floating point, Debian's armhf, built by clang 19.
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabihf.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross.cmake)
