# The build tree's share/orvane mirrors the installed one, so build/bin/orvane-app finds its
# resources by the same rule as an installed copy: links to the source files (edits show without
# a rebuild) and a fonts folder with links to the terminal's default font.
set(ORVANE_APP_ID dev.orvane.Orvane)
set(ORVANE_RESOURCES_SOURCE_DIR ${CMAKE_SOURCE_DIR}/Orvane/resources)
set(ORVANE_BUILD_RESOURCES_DIR ${CMAKE_BINARY_DIR}/share/orvane)
# JetBrains Mono comes from the system's font package; the package depends on it instead of
# carrying a second copy.
set(ORVANE_FONTS_SOURCE_DIR /usr/share/fonts/truetype/jetbrains-mono CACHE PATH
    "Folder of the font files linked into share/orvane/fonts")
# The four faces a terminal draws with; each registered file costs start-up time.
set(ORVANE_FONT_FILES)
foreach(face Regular Bold Italic BoldItalic)
  if(EXISTS ${ORVANE_FONTS_SOURCE_DIR}/JetBrainsMono-${face}.ttf)
    list(APPEND ORVANE_FONT_FILES ${ORVANE_FONTS_SOURCE_DIR}/JetBrainsMono-${face}.ttf)
  endif()
endforeach()

file(GLOB orvane_resource_entries CONFIGURE_DEPENDS RELATIVE ${ORVANE_RESOURCES_SOURCE_DIR}
     ${ORVANE_RESOURCES_SOURCE_DIR}/*)
# Only links live in the fonts folder, so clearing it drops stale ones and nothing else.
file(REMOVE_RECURSE ${ORVANE_BUILD_RESOURCES_DIR}/fonts)
file(MAKE_DIRECTORY ${ORVANE_BUILD_RESOURCES_DIR}/fonts)
foreach(entry IN LISTS orvane_resource_entries)
  file(CREATE_LINK ${ORVANE_RESOURCES_SOURCE_DIR}/${entry} ${ORVANE_BUILD_RESOURCES_DIR}/${entry} SYMBOLIC)
endforeach()
foreach(font IN LISTS ORVANE_FONT_FILES)
  get_filename_component(name ${font} NAME)
  file(CREATE_LINK ${font} ${ORVANE_BUILD_RESOURCES_DIR}/fonts/${name} SYMBOLIC)
endforeach()
