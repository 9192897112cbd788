# The release key: the name under which the update service's release document lists the package
# for the machine a build runs on, "linux-" and the machine of the compiler's target
# ("x86_64-linux-gnu" gives "linux-x86_64"). Worked out here alone: the updater is compiled
# with it and scripts/package reads it from the cache, so a package, its entry in latest.json
# and the entry the program looks up always agree.

# The key for a target triplet, or "" when the target is not Linux. The machine is the triplet's
# own, with the other spellings of the same machine brought to one name.
function(quorlix_release_key_for target out)
  string(TOLOWER "${target}" target)
  set(key "")
  if(target MATCHES "^([a-z0-9_]+)-(.+-)?linux")
    set(machine "${CMAKE_MATCH_1}")
    if(machine STREQUAL "amd64")
      set(machine x86_64)
    elseif(machine STREQUAL "arm64")
      set(machine aarch64)
    elseif(machine MATCHES "^i[3-6]86$")
      set(machine i686)
    endif()
    set(key "linux-${machine}")
  endif()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# Sets QUORLIX_RELEASE_KEY (a cache entry, so that scripts/package finds it) from the C++
# compiler's target: CMAKE_CXX_COMPILER_TARGET when a toolchain names one, else what the
# compiler says it builds for.
function(quorlix_set_release_key)
  set(target "${CMAKE_CXX_COMPILER_TARGET}")
  if(NOT target)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE target OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -dumpmachine failed, so the release key is unknown")
    endif()
  endif()
  quorlix_release_key_for("${target}" key)
  if(NOT key)
    message(FATAL_ERROR "No release key for the compiler's target ${target}: Quorlix updates only Linux builds")
  endif()
  set(QUORLIX_RELEASE_KEY "${key}" CACHE INTERNAL "The update service's name for this build's machine")
endfunction()
