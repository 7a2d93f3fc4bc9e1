# The Windows build, cross-compiled with mingw-w64 (cmake/mingw-w64.cmake): the layers of
# RM_WINDOWS_LAYERS with their Win32 backends, and the tests of those backends, run under Wine.
#
# Included by the top-level CMakeLists.txt in place of the Linux build. No Linux library is
# looked for: on Windows the system's own APIs stand in for them. Each layer is the same static
# library with the same include roots as on Linux (so the layer check holds alike), built from
# its folder's files less the Linux backends (*_posix.cpp) and less RM_LAYER_<name>_LINUX_ONLY.

include(${CMAKE_SOURCE_DIR}/cmake/layers.cmake)
rm_layer_violations(${CMAKE_SOURCE_DIR}/src RM_LAYER_VIOLATIONS)
if(RM_LAYER_VIOLATIONS)
  list(JOIN RM_LAYER_VIOLATIONS "\n  " shown)
  message(FATAL_ERROR "Includes that run against the layers:\n  ${shown}")
endif()

find_package(Threads REQUIRED)

# The system libraries each layer calls on.
set(RM_LAYER_platform_WINDOWS_LIBS bcrypt advapi32 shell32 Threads::Threads)

set(RM_LAYER_TARGETS)
foreach(layer ${RM_WINDOWS_LAYERS})
  set(folder ${CMAKE_SOURCE_DIR}/src/${RM_LAYER_${layer}_FOLDER})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  foreach(linux_only ${RM_LAYER_${layer}_LINUX_ONLY})
    list(REMOVE_ITEM sources ${folder}/${linux_only})
  endforeach()
  add_library(rm_${layer} STATIC ${sources})
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${RM_LAYER_${layer}_FOLDER} SYMBOLIC)
  target_include_directories(rm_${layer} PUBLIC ${root})
  rm_layer_public_deps(${layer} ${CMAKE_SOURCE_DIR}/src public)
  foreach(dep ${RM_LAYER_${layer}_DEPENDS})
    if(NOT dep IN_LIST RM_WINDOWS_LAYERS)
      message(FATAL_ERROR "Layer ${layer} needs ${dep}, which the Windows build lacks")
    endif()
    if(dep IN_LIST public)
      target_link_libraries(rm_${layer} PUBLIC rm_${dep})
    else()
      target_link_libraries(rm_${layer} PRIVATE rm_${dep})
    endif()
  endforeach()
  # PUBLIC: a static library passes the system libraries on to the program that links it.
  if(RM_LAYER_${layer}_WINDOWS_LIBS)
    target_link_libraries(rm_${layer} PUBLIC ${RM_LAYER_${layer}_WINDOWS_LIBS})
  endif()
  list(APPEND RM_LAYER_TARGETS rm_${layer})
endforeach()

add_library(rostermark INTERFACE)
target_link_libraries(rostermark INTERFACE ${RM_LAYER_TARGETS})

if(RM_TESTS)
  enable_testing()
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
endif()
