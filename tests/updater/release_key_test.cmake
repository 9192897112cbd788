# The release key for each compiler target: cmake -P release_key_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/release_key.cmake)

set(cases
  "x86_64-linux-gnu=linux-x86_64"
  "x86_64-pc-linux-gnu=linux-x86_64"
  "x86_64-unknown-linux-musl=linux-x86_64"
  "amd64-linux-gnu=linux-x86_64"
  "aarch64-linux-gnu=linux-aarch64"
  "aarch64-unknown-linux-gnu=linux-aarch64"
  "arm64-linux-gnu=linux-aarch64"
  "i386-linux-gnu=linux-i686"
  "i686-pc-linux-gnu=linux-i686"
  "armv7l-unknown-linux-gnueabihf=linux-armv7l"
  "arm-linux-gnueabihf=linux-arm"
  "riscv64-linux-gnu=linux-riscv64"
  "powerpc64le-linux-gnu=linux-powerpc64le"
  "s390x-linux-gnu=linux-s390x"
  "loongarch64-linux-gnu=linux-loongarch64"
  "X86_64-Linux-GNU=linux-x86_64")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "=" ";" pair "${case}")
  list(GET pair 0 target)
  list(GET pair 1 expected)
  quorlix_release_key_for("${target}" key)
  if(NOT key STREQUAL expected)
    message(SEND_ERROR "${target}: \"${key}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
foreach(target "x86_64-apple-darwin23" "x86_64-w64-mingw32" "wasm32-unknown-unknown" "")
  quorlix_release_key_for("${target}" key)
  if(NOT key STREQUAL "")
    message(SEND_ERROR "${target}: \"${key}\", expected no key")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} release keys wrong")
endif()
