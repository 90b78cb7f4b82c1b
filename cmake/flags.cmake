# Flags every target of ours builds with.
find_program(Z_CCACHE ccache)
if(Z_CCACHE)
  # One cache for every checkout of the tree: paths below the source root are
  # hashed relative to it.
  set(z_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=1 ${Z_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${z_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${z_launcher})
endif()

# lld links the large static test executables in well under half the CPU
# time of the default linker (a sanitizer test executable: 5 s against 13).
find_program(Z_LLD ld.lld)
if(Z_LLD)
  add_link_options(-fuse-ld=lld)
endif()

include(CheckCXXCompilerFlag)
# Objects rely on zero-filled fresh storage; GCC must not drop stores that
# precede a constructor. Clang has no such flag and no such optimisation.
check_cxx_compiler_flag(-fno-lifetime-dse Z_HAS_NO_LIFETIME_DSE)
set(z_lifetime_flag "")
if(Z_HAS_NO_LIFETIME_DSE)
  set(z_lifetime_flag -fno-lifetime-dse)
endif()

add_library(z_flags INTERFACE)
target_compile_options(z_flags INTERFACE
  -ffp-contract=off ${z_lifetime_flag} -fno-math-errno -msse2
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wno-unused-parameter>)
# GCC 12 with the sanitizers at -O1 reports libstdc++'s own std::regex states
# as maybe uninitialized (a false positive in its headers); the optimised
# build keeps the warning for every target.
if(Z_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(z_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
endif()
target_include_directories(z_flags INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_definitions(z_flags INTERFACE $<$<BOOL:${Z_SANITIZE}>:Z_SANITIZE=1>)
# -fno-math-errno keeps sqrt a single IEEE instruction; it changes no result.

if(Z_FUZZ)
  # Libraries get the fuzzer's coverage hooks; only fuzz/ targets link its main.
  set(z_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${z_fuzz_flags})
  add_link_options(-fsanitize=address,undefined)
elseif(Z_SANITIZE)
  set(z_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${z_san})
  # Position-dependent executables: a PIE of this size carries a million
  # relative relocations, and applying them at every test process start cost
  # more than the test itself.
  add_link_options(${z_san} -no-pie)
endif()

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
