# One precompiled header of Qt and standard headers for every target.
function(wendrake_pch target)
  target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/wendrake_pch.h)
endfunction()

# Source files of a folder tree, so that adding a file needs no edit of the build.
function(wendrake_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
