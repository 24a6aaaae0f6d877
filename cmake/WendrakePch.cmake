# One precompiled header, compiled once by its own small target and reused by every
# other target: each target compiling its own copy cost a full header build apiece.
add_library(wendrake_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/wendrake_pch.cpp)
target_link_libraries(wendrake_pch PRIVATE
  Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core nlohmann_json::nlohmann_json)
# Named relative to the source root, so the generated wrapper has the same text in
# every clone and the compiler cache can reuse the header across folders.
target_include_directories(wendrake_pch PRIVATE ${CMAKE_SOURCE_DIR})
target_precompile_headers(wendrake_pch PRIVATE [["cmake/wendrake_pch.h"]])

# Every target that takes the header also compiles its sources merged in batches.
function(wendrake_pch target)
  target_precompile_headers(${target} REUSE_FROM wendrake_pch)
  wendrake_unity(${target})
endfunction()

# Unity build of our own: CMake's merged files include each source by its absolute
# path, which the compiler cache hashes, so a clone in another folder never hits.
# These include sources relative to the source root instead.
function(wendrake_unity target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(cpps)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      list(APPEND cpps ${source})
    endif()
  endforeach()
  list(LENGTH cpps count)
  if(count LESS 2)
    return()
  endif()
  list(SORT cpps)
  # A batch ends after a file whose name hashes to a chosen residue (one in
  # WENDRAKE_UNITY_BATCH_SIZE on average), not after a count of files, and is named
  # after its first file: adding or removing a file changes its own batch and at most
  # the next, and the other batches keep their text and name, so neither the build nor
  # the compiler cache compiles them again. A batch holds at least three quarters of
  # the size: each merged file generates again the code of the headers it shares with
  # the others, and batches of one or two files cost nearly as much as full ones.
  math(EXPR cap "${WENDRAKE_UNITY_BATCH_SIZE} * 2")
  math(EXPR least "${WENDRAKE_UNITY_BATCH_SIZE} * 3 / 4")
  set(inBatch 0)
  set(content "")
  set(first "")
  set(merged)
  foreach(source IN LISTS cpps)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    if(first STREQUAL "")
      set(first ${relative})
    endif()
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR inBatch "${inBatch} + 1")
    string(MD5 hash "${relative}")
    string(SUBSTRING ${hash} 0 6 head)
    math(EXPR residue "0x${head} % ${WENDRAKE_UNITY_BATCH_SIZE}")
    if((residue EQUAL 0 AND NOT inBatch LESS least) OR inBatch EQUAL cap)
      string(MD5 name "${first}")
      string(SUBSTRING ${name} 0 10 name)
      set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${name}.cpp)
      file(CONFIGURE OUTPUT ${out} CONTENT "${content}" @ONLY)
      list(APPEND merged ${out})
      set(inBatch 0)
      set(content "")
      set(first "")
    endif()
  endforeach()
  if(inBatch GREATER 0)
    string(MD5 name "${first}")
    string(SUBSTRING ${name} 0 10 name)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${name}.cpp)
    file(CONFIGURE OUTPUT ${out} CONTENT "${content}" @ONLY)
    list(APPEND merged ${out})
  endif()
  # Batches of an earlier layout would otherwise stay in the folder, unused.
  file(GLOB stale ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_*.cpp)
  foreach(old IN LISTS stale)
    if(NOT old IN_LIST merged)
      file(REMOVE ${old})
    endif()
  endforeach()
  set_source_files_properties(${cpps} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${merged})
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
