# Every C++ source of the build's folders belongs to a target.
#
# A library or program names its sources in its folder's CMakeLists.txt;
# tests and benchmarks take theirs by the pattern of their names.  A file
# added to a folder without its name there would be left out of the build
# without a word (and found at link time, if at all): the configuration
# names it instead.  Folders the build does not add (fuzz/ without
# HARBOR_FUZZ, bench/ without BUILD_BENCHMARKS, the tests without
# BUILD_TESTING) are not looked at.
#
#   harbor_check_sources_named([EXCEPT FILE...])   FILE relative to the top
function(harbor_check_sources_named)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "EXCEPT")
  set(outside "")
  foreach(file IN LISTS arg_EXCEPT)
    list(APPEND outside ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  set(unnamed "")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    set(named "")
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        continue()
      endif()
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE source)
        list(APPEND named ${source})
      endforeach()
    endforeach()
    file(GLOB files ${folder}/*.cpp)
    foreach(file IN LISTS files)
      if(NOT file IN_LIST named AND NOT file IN_LIST outside)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        list(APPEND unnamed ${shown})
      endif()
    endforeach()
  endwhile()
  if(unnamed)
    list(JOIN unnamed "\n  " shown)
    message(FATAL_ERROR "Sources in no target; name each in its folder's CMakeLists.txt:\n  ${shown}")
  endif()
endfunction()
