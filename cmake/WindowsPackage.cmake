# The Windows program as users get it: build/windows/Snipvault (snipvault.exe with every DLL and
# Qt plugin it loads), that folder as a zip, and the NSIS installer of it (target
# windows_package).

set(SNIPVAULT_WINDOWS_PREFIX "" CACHE PATH "The cross-built Windows dependency set")
find_program(SNIPVAULT_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump
  REQUIRED)
find_program(SNIPVAULT_MAKENSIS makensis)

# Where mingw's own run-time DLLs (libstdc++, libgcc, winpthread) lie.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE snipvault_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE snipvault_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(snipvault_libstdcxx_dir ${snipvault_libstdcxx} DIRECTORY)
get_filename_component(snipvault_winpthread_dir ${snipvault_winpthread} DIRECTORY)

set(snipvault_bundle_dir ${CMAKE_BINARY_DIR}/Snipvault)
set(snipvault_zip ${CMAKE_BINARY_DIR}/snipvault-${PROJECT_VERSION}-windows-x64.zip)
set(snipvault_setup ${CMAKE_BINARY_DIR}/snipvault-${PROJECT_VERSION}-setup.exe)

add_custom_command(OUTPUT ${snipvault_zip}
  COMMAND ${CMAKE_COMMAND}
    -DPROGRAM=$<TARGET_FILE:snipvault>
    -DBUNDLE=${snipvault_bundle_dir}
    -DQT_PLUGINS=${SNIPVAULT_WINDOWS_PREFIX}/plugins
    # '|' apart: a ';' would not survive the command line.
    "-DSEARCH=${SNIPVAULT_WINDOWS_PREFIX}/bin|${snipvault_libstdcxx_dir}|${snipvault_winpthread_dir}"
    -DOBJDUMP=${SNIPVAULT_OBJDUMP}
    -P ${PROJECT_SOURCE_DIR}/cmake/WindowsBundle.cmake
  COMMAND ${CMAKE_COMMAND} -E rm -f ${snipvault_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${snipvault_zip} --format=zip Snipvault
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS snipvault ${PROJECT_SOURCE_DIR}/cmake/WindowsBundle.cmake
  COMMENT "Portable folder and zip of the Windows program"
  VERBATIM)
set(snipvault_package_outputs ${snipvault_zip})

if(SNIPVAULT_MAKENSIS)
  set(snipvault_nsi ${PROJECT_SOURCE_DIR}/packaging/windows/snipvault.nsi)
  add_custom_command(OUTPUT ${snipvault_setup}
    COMMAND ${SNIPVAULT_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
      -DSOURCE_DIR=${snipvault_bundle_dir} -DOUTFILE=${snipvault_setup} ${snipvault_nsi}
    DEPENDS ${snipvault_zip} ${snipvault_nsi}
    COMMENT "Installer of the Windows program"
    VERBATIM)
  list(APPEND snipvault_package_outputs ${snipvault_setup})
else()
  message(WARNING "makensis not found (Debian package nsis): no installer is made")
endif()

add_custom_target(windows_package ALL DEPENDS ${snipvault_package_outputs})
