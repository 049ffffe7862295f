# IBM Z, Debian's s390x, built by clang 19.
include(${CMAKE_CURRENT_LIST_DIR}/s390x-linux-gnu.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cross.cmake)
