# Shared by the toolchain files that cross-build with `zig c++`, which
# carries the MinGW-w64 and macOS headers and libraries Debian has no cross
# compiler for. Set TICKPROBE_ZIG_TARGET before including this file.
set(tickprobe_zig_dir ${CMAKE_CURRENT_LIST_DIR}/../tools/zig)
set(CMAKE_CXX_COMPILER ${tickprobe_zig_dir}/${TICKPROBE_ZIG_TARGET}-c++)
set(CMAKE_AR ${tickprobe_zig_dir}/zig-ar CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${tickprobe_zig_dir}/zig-ranlib CACHE FILEPATH "" FORCE)

# Nothing of the build host's may leak in, but CLI11, which is header-only
# and found by the project itself.
set(CMAKE_FIND_ROOT_PATH ${tickprobe_zig_dir})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
