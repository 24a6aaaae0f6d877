# Warnings, sanitizers, debug information, linker and compiler cache for every target.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # QCoro's awaiters trip this false positive on g++ 12.
  add_compile_options(-Wno-mismatched-new-delete)
  # Unity builds include each source into a merged file, which makes g++ warn about
  # every anonymous-namespace type a coroutine frame holds; only merged files trip it.
  add_compile_options(-Wno-subobject-linkage)
endif()

# One code model for every target, so that every target can load the one precompiled
# header: the compiler refuses a header built with -fPIC in a -fPIE compile.
add_compile_options(-fPIC)

# Line tables only: enough for sanitizer reports and a debugger's backtrace, at a
# fraction of full debug information's compile, link and disk cost.
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")

if(WENDRAKE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The tests' own code (cases, fixtures, test peers) keeps AddressSanitizer and every
# undefined-behaviour check but the null and alignment ones: at -O0 those two guard every
# member access of the tests' dense macro and temporary code, which made up a third of
# their compile time. A null dereference there still stops the run under AddressSanitizer;
# the product's code keeps every check.
function(wendrake_test_code target)
  if(WENDRAKE_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment)
  endif()
endfunction()

# lld links the same result several times faster than the default linker.
find_program(WENDRAKE_LLD ld.lld)
if(WENDRAKE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers need the sloppiness settings, or ccache never hits. Paths are
  # taken relative to the source root and the working folder is not hashed, so a
  # clone in another folder reuses what an earlier clone compiled.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=1"
      ${CCACHE_PROGRAM})
endif()
