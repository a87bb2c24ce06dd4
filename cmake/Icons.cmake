# The program's icons are SVG. Where Qt's SVG module is not built (the Windows cross-build) they
# are rendered to PNG on the build machine and the program loads those instead: the code names
# an icon without its suffix and appends SNIPVAULT_ICON_SUFFIX.
if(WIN32)
  set(snipvault_svg_icons_default OFF)
else()
  set(snipvault_svg_icons_default ON)
endif()
option(SNIPVAULT_SVG_ICONS "Icons as SVG (needs Qt SVG); otherwise PNG rendered when configuring"
  ${snipvault_svg_icons_default})
if(SNIPVAULT_SVG_ICONS)
  set(SNIPVAULT_ICON_SUFFIX ".svg")
else()
  set(SNIPVAULT_ICON_SUFFIX ".png")
  find_program(SNIPVAULT_RSVG_CONVERT rsvg-convert REQUIRED)
endif()

# snipvault_icon_resources(TARGET QRC ICON:PIXELS...): adds the resource file QRC (in the
# current source folder) to TARGET, or in PNG mode a resource file of the same name and prefix
# whose icons are rendered PIXELS wide and high (twice their drawn size, for scaled displays).
function(snipvault_icon_resources target qrc)
  set(source_qrc ${CMAKE_CURRENT_SOURCE_DIR}/${qrc})
  if(SNIPVAULT_SVG_ICONS)
    target_sources(${target} PRIVATE ${source_qrc})
    return()
  endif()
  get_filename_component(qrc_dir ${source_qrc} DIRECTORY)
  get_filename_component(qrc_name ${source_qrc} NAME)
  file(READ ${source_qrc} qrc_text)
  string(REGEX MATCH "prefix=\"[^\"]*\"" prefix_attribute "${qrc_text}")
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/png-icons)
  file(MAKE_DIRECTORY ${out_dir})
  set(entries "")
  foreach(icon_size IN LISTS ARGN)
    string(REPLACE ":" ";" icon_size ${icon_size})
    list(GET icon_size 0 icon)
    list(GET icon_size 1 pixels)
    set(svg ${qrc_dir}/${icon}.svg)
    set(png ${out_dir}/${icon}.png)
    execute_process(
      COMMAND ${SNIPVAULT_RSVG_CONVERT} -w ${pixels} -h ${pixels} -o ${png} ${svg}
      RESULT_VARIABLE rendered)
    if(NOT rendered EQUAL 0)
      message(FATAL_ERROR "rsvg-convert could not render ${svg}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${svg})
    string(APPEND entries "    <file>${icon}.png</file>\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out_dir}/${qrc_name} CONTENT
    "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource ${prefix_attribute}>\n${entries}  </qresource>\n</RCC>\n")
  target_sources(${target} PRIVATE ${out_dir}/${qrc_name})
endfunction()
