# Makes BUNDLE the portable folder of PROGRAM: the program, the Qt plugins it needs, and every
# DLL these load that lies in one of the folders SEARCH (the others are Windows' own). Run with
# cmake -P; OBJDUMP reads the DLL imports of the Windows binaries.

file(REMOVE_RECURSE ${BUNDLE})
file(MAKE_DIRECTORY ${BUNDLE})
file(COPY ${PROGRAM} DESTINATION ${BUNDLE})

# The platform plugin is required; the style plugin gives the native look.
set(plugins ${QT_PLUGINS}/platforms/qwindows.dll)
if(EXISTS ${QT_PLUGINS}/styles/qwindowsvistastyle.dll)
  list(APPEND plugins ${QT_PLUGINS}/styles/qwindowsvistastyle.dll)
endif()
foreach(plugin IN LISTS plugins)
  if(NOT EXISTS ${plugin})
    message(FATAL_ERROR "Qt plugin missing: ${plugin}")
  endif()
  get_filename_component(kind_dir ${plugin} DIRECTORY)
  get_filename_component(kind ${kind_dir} NAME)
  file(COPY ${plugin} DESTINATION ${BUNDLE}/${kind})
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${OBJDUMP})
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${PROGRAM}
  LIBRARIES ${plugins}
  DIRECTORIES ${SEARCH}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  # Windows' own DLLs and API sets come with the system.
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-")
foreach(dll IN LISTS resolved)
  file(COPY ${dll} DESTINATION ${BUNDLE})
endforeach()
list(LENGTH resolved count)
message(STATUS "Portable folder ${BUNDLE}: ${count} DLLs beside the program")
