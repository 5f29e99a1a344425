# The hardening every build of zolk gets, set here once for all presets.
#
# On Linux, the flags the distribution builds its packages with (those that
# dpkg-buildflags gives with hardening=+all): a stack protector, fortified C
# library calls, a position-independent executable, read-only relocations
# with every symbol bound at start-up, and branch protection. Binding at
# start-up also means that no lazy binding runs on the stack of whatever
# call first needs a symbol, a signal handler's or a small one.
#
# Built for Windows, the image flags that let the system load zolk.exe at a
# random address anywhere in a 64-bit address space (--dynamicbase,
# --high-entropy-va) and keep its data from being run (--nxcompat).
#
# tests/CMakeLists.txt checks the result in the built program
# (cmake/hardening_check.cmake); .ci/run checks the packaged one.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

if(WIN32)
  add_link_options(LINKER:--dynamicbase LINKER:--nxcompat LINKER:--high-entropy-va)
  return()
endif()

foreach(flag -fstack-protector-strong -fcf-protection)
  string(MAKE_C_IDENTIFIER "have${flag}" have_flag)
  check_cxx_compiler_flag(${flag} ${have_flag})
  if(${have_flag})
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(-Wformat -Werror=format-security)

# PIE for the programs and for the code they link; a shared library (the
# tests' preloaded shim) gets the -fPIC CMake gives it.
add_compile_options("$<$<NOT:$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>>:-fPIE>")
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
add_link_options(LINKER:-z,relro LINKER:-z,now)

# The fortified calls check buffer sizes the compiler works out while
# optimising, so they come only with optimised builds: level 3 (sizes known
# only at run time too) where the compiler and C library have it, else 2.
# Sanitized builds go without them: the sanitizers check the same calls, and
# more, through their own wrappers of the plain ones.
if(NOT ZOLK_SANITIZE)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
    #include <cstring>
    #if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
    #error no fortify level 3
    #endif
    int main() { return 0; }
  ]] have_fortify_source_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(have_fortify_source_3)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")
endif()
