# Big-endian Linux on s390x with Debian's cross compiler. Programs run
# under qemu-user, which finds their loader and libraries in the cross
# compiler's sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
find_program(VORINDAL_QEMU_S390X NAMES qemu-s390x-static qemu-s390x NO_CMAKE_FIND_ROOT_PATH)
if(VORINDAL_QEMU_S390X)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORINDAL_QEMU_S390X} -L /usr/s390x-linux-gnu)
endif()
