# Unity builds: the C++ files of a target compile in groups of about eight to
# sixteen, one translation unit per group, so the Qt, GoogleTest and engine
# headers are parsed once per group instead of once per file. A full build
# takes a fraction of the time; a changed file recompiles its group.
#
#   vyn_unity_build(<target>)
#
# A file's group follows from a hash of its name and the number of groups
# (a power of two), so adding a file changes only its own group. Names local
# to a .cpp file (anonymous namespaces, static functions, file-scope using
# directives) must not clash with those of the other files of the target.
# C files compile one by one: their feature macros (_GNU_SOURCE) must come
# before any system header.
option(VYN_UNITY_BUILD "Compile the C++ files of each target in groups" ON)

function(vyn_unity_build target)
  if(NOT VYN_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  set(groups 1)
  math(EXPR limit "${groups} * 16")
  while(limit LESS_EQUAL count AND NOT VYN_UNITY_ONE_GROUP)
    math(EXPR groups "${groups} * 2")
    math(EXPR limit "${groups} * 16")
  endwhile()
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    string(MD5 hash ${name})
    string(SUBSTRING ${hash} 0 6 prefix)
    math(EXPR group "0x${prefix} % ${groups}")
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A type of one file's anonymous namespace in another file's struct.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endfunction()
