# One precompiled header, compiled once by its own small target and reused by every
# other target: each target compiling its own copy cost a full header build apiece.
add_library(wendrake_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/wendrake_pch.cpp)
target_link_libraries(wendrake_pch PRIVATE
  Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core nlohmann_json::nlohmann_json)
# Named relative to the source root, so the generated wrapper has the same text in
# every clone and the compiler cache can reuse the header across folders.
target_include_directories(wendrake_pch PRIVATE ${CMAKE_SOURCE_DIR})
target_precompile_headers(wendrake_pch PRIVATE [["cmake/wendrake_pch.h"]])
set_target_properties(wendrake_pch PROPERTIES UNITY_BUILD OFF)

function(wendrake_pch target)
  target_precompile_headers(${target} REUSE_FROM wendrake_pch)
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
