# The layers of src/, bottom to top, and what each one may use.
#
# This one declaration drives both the build (one static library per layer, linked only to the
# layers it names) and the include check (check_layers.cmake): a file of a layer may include
# headers of its own folder and of the layers its DEPENDS reach, directly or through theirs.
# A layer whose folder does not exist yet is skipped.
#
#   RM_LAYER_<name>_FOLDER   the folder under src/
#   RM_LAYER_<name>_DEPENDS  the layers directly below it that it uses
set(RM_LAYERS platform config servicectl auth journal upload firebird jobs methods rest web service)

set(RM_LAYER_platform_FOLDER platform)
set(RM_LAYER_platform_DEPENDS)

set(RM_LAYER_config_FOLDER config)
set(RM_LAYER_config_DEPENDS platform)

set(RM_LAYER_servicectl_FOLDER servicectl)
set(RM_LAYER_servicectl_DEPENDS config platform)

set(RM_LAYER_auth_FOLDER auth)
set(RM_LAYER_auth_DEPENDS config platform)

# The journal counts refused client IDs where it admits them (AdmitClientId), hence auth.
set(RM_LAYER_journal_FOLDER journal)
set(RM_LAYER_journal_DEPENDS auth config platform)

set(RM_LAYER_upload_FOLDER upload)
set(RM_LAYER_upload_DEPENDS config platform)

# Firebird ends the server's processes through servicectl (kill_process).
set(RM_LAYER_firebird_FOLDER firebird)
set(RM_LAYER_firebird_DEPENDS servicectl config platform)

set(RM_LAYER_jobs_FOLDER jobs)
set(RM_LAYER_jobs_DEPENDS config platform)

set(RM_LAYER_methods_FOLDER methods)
set(RM_LAYER_methods_DEPENDS firebird servicectl journal jobs auth upload config platform)

set(RM_LAYER_rest_FOLDER rest)
set(RM_LAYER_rest_DEPENDS methods config platform)

set(RM_LAYER_web_FOLDER web)
set(RM_LAYER_web_DEPENDS rest methods journal config platform)

set(RM_LAYER_service_FOLDER service)
set(RM_LAYER_service_DEPENDS web servicectl jobs firebird auth config platform)

# rm_layer_reach(<layer> <out>): every layer that <layer> may use, itself included.
function(rm_layer_reach layer out)
  set(reach ${layer})
  set(queue ${RM_LAYER_${layer}_DEPENDS})
  while(queue)
    list(POP_FRONT queue next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND queue ${RM_LAYER_${next}_DEPENDS})
    endif()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# rm_layer_of_include(<included path> <out>): the layer whose folder holds the header, or empty
# when the path names no layer's folder (a system header, a test helper).
function(rm_layer_of_include path out)
  set(found "")
  foreach(layer ${RM_LAYERS})
    if(path MATCHES "^${RM_LAYER_${layer}_FOLDER}/")
      set(found ${layer})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# rm_layer_violations(<src dir> <out>): one line "file includes header (layer L may not use
# layer M)" for every include of src/ that runs up or sideways past its layer's reach, and one
# "file includes header (climbs out with ..: ...)" for every include whose path holds "..".
function(rm_layer_violations src out)
  set(lines "")
  foreach(layer ${RM_LAYERS})
    set(folder ${src}/${RM_LAYER_${layer}_FOLDER})
    if(NOT IS_DIRECTORY ${folder})
      continue()
    endif()
    rm_layer_reach(${layer} reach)
    file(GLOB_RECURSE files ${folder}/*.h ${folder}/*.cpp)
    foreach(file ${files})
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
        file(RELATIVE_PATH shown ${src} ${file})
        # The compiler looks a quoted include up in the including file's folder first, so
        # "../web/x.h" would reach any layer past the include roots: no include may climb.
        if(header MATCHES "(^|/)\\.\\.(/|$)")
          list(APPEND lines "${shown} includes ${header} (climbs out with ..: name it from src/)")
          continue()
        endif()
        rm_layer_of_include("${header}" target)
        if(target AND NOT target IN_LIST reach)
          list(APPEND lines "${shown} includes ${header} (layer ${layer} may not use layer ${target})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# rm_layer_public_deps(<layer> <src dir> <out>): the layers that the layer's own headers include,
# which its library must therefore pass on to whoever uses it.
function(rm_layer_public_deps layer src out)
  set(public "")
  file(GLOB_RECURSE headers ${src}/${RM_LAYER_${layer}_FOLDER}/*.h)
  foreach(file ${headers})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      rm_layer_of_include("${header}" target)
      if(target AND NOT target STREQUAL layer AND NOT target IN_LIST public)
        list(APPEND public ${target})
      endif()
    endforeach()
  endforeach()
  set(${out} "${public}" PARENT_SCOPE)
endfunction()

# The Windows build (cmake/windows.cmake) builds these layers only, for now; the rest still
# call on Linux facilities with no Windows backend yet.
set(RM_WINDOWS_LAYERS platform config auth)

# Files of a layer that only have a Linux backend so far, left out of the Windows build. A
# file with both backends is split instead: <name>_posix.cpp and <name>_win32.cpp beside the
# portable <name>.cpp, each build taking its own.
set(RM_LAYER_platform_LINUX_ONLY
    child_process.cpp
    file_copy.cpp
    process_stats.cpp
    script_runner.cpp
    zip_archive.cpp)
# The service managers over systemd and init scripts, the process list on /proc and the unit
# file; the service application has both backends (service_application_{posix,win32}.cpp).
set(RM_LAYER_servicectl_LINUX_ONLY
    processes.cpp
    service_manager.cpp
    service_manager_lsb.cpp
    service_manager_systemd.cpp
    systemd_unit.cpp)
