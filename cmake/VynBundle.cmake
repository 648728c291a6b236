# The program is laid out as an application bundle on every platform, so the
# bundle logic of the shell (bundle check, resources folder) works unchanged.
set(VYN_BUNDLE_DIR "${CMAKE_BINARY_DIR}/VYN.app/Contents")
set(VYN_BUNDLE_MACOS "${VYN_BUNDLE_DIR}/MacOS")
set(VYN_BUNDLE_FRAMEWORKS "${VYN_BUNDLE_DIR}/Frameworks")
set(VYN_BUNDLE_PLUGINS "${VYN_BUNDLE_DIR}/PlugIns")
set(VYN_BUNDLE_RESOURCES "${VYN_BUNDLE_DIR}/Resources")
file(MAKE_DIRECTORY ${VYN_BUNDLE_MACOS} ${VYN_BUNDLE_FRAMEWORKS} ${VYN_BUNDLE_PLUGINS} ${VYN_BUNDLE_RESOURCES})

# A shared library that lives in Contents/Frameworks.
function(vyn_bundle_framework target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${VYN_BUNDLE_FRAMEWORKS}
    BUILD_RPATH "$ORIGIN")
endfunction()

# An engine module (graphics module, engine plug-ins) that lives in Contents/PlugIns.
function(vyn_bundle_plugin target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${VYN_BUNDLE_PLUGINS}
    BUILD_RPATH "$ORIGIN/../Frameworks")
endfunction()

# Copies a folder of the source tree into Contents/Resources/<dest> on every
# build, so an edited data file reaches the bundle without a relink.
function(vyn_bundle_resources target src dest)
  add_custom_target(${target}-resources ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${src} ${VYN_BUNDLE_RESOURCES}/${dest}
    COMMENT "Copying ${dest} resources into the bundle")
  add_dependencies(${target} ${target}-resources)
endfunction()

# The bundle's information dictionary: its identifier tells the bundle apart.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${VYN_BUNDLE_DIR}/Info.plist @ONLY)
