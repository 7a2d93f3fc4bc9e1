# Fails when a file of src/ includes a header of a layer it may not use (layers.cmake).
cmake_minimum_required(VERSION 3.25)
# Usage: cmake -DSRC=<src folder> -P check_layers.cmake
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
if(NOT SRC)
  message(FATAL_ERROR "check_layers: pass -DSRC=<src folder>")
endif()
rm_layer_violations(${SRC} violations)
if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "Includes that run against the layers:\n  ${shown}")
endif()
message(STATUS "Layers: no include runs up")
