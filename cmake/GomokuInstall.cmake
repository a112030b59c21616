# What `cmake --install` puts on the system beside the binary: the menu entry, the icons,
# the AppStream data and the manual page, with the distributor's addresses filled in.
# Included by the top-level CMakeLists.txt; the Debian package adds its own files on top.

include(GNUInstallDirs)
set(GOMOKU_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Where the binary is installed, relative to the prefix (Debian's own layout uses games)")
# The project holds no domain of its own. Its AppStream id uses one that no one can hold
# (host names have no underscores), so it claims nobody's namespace; software centres key
# updates on it, so it stays the same from release to release.
set(GOMOKU_APP_ID "org.gomoku_developers.gomoku" CACHE STRING "AppStream component id")
# Addresses are left out of the metadata, the package and the manual page while empty.
set(GOMOKU_HOMEPAGE "" CACHE STRING "Project home page")
set(GOMOKU_BUG_TRACKER "" CACHE STRING "Where bugs are reported")
set(GOMOKU_SCREENSHOT_URL "" CACHE STRING "Address of the screenshot for software centres")

set(GOMOKU_APPSTREAM_LINKS "")
set(GOMOKU_MAN_BUGS "")
set(GOMOKU_MAN_HOMEPAGE "")
# In the manual page an address is set in italics on a line of its own, with its
# backslashes escaped, so that nothing in it reads as a roff request or escape.
string(REPLACE "\\" "\\e" gomoku_man_homepage "${GOMOKU_HOMEPAGE}")
string(REPLACE "\\" "\\e" gomoku_man_bugs "${GOMOKU_BUG_TRACKER}")
# In the AppStream data the addresses are escaped as XML text (a query has & in it).
function(gomoku_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
gomoku_xml_escape(gomoku_xml_homepage "${GOMOKU_HOMEPAGE}")
gomoku_xml_escape(gomoku_xml_bugs "${GOMOKU_BUG_TRACKER}")
gomoku_xml_escape(gomoku_xml_screenshot "${GOMOKU_SCREENSHOT_URL}")
if(GOMOKU_HOMEPAGE)
  string(APPEND GOMOKU_APPSTREAM_LINKS "  <url type=\"homepage\">${gomoku_xml_homepage}</url>\n")
  set(GOMOKU_MAN_HOMEPAGE ".PP\nThe project's home page:\n.I ${gomoku_man_homepage}\n")
endif()
if(GOMOKU_BUG_TRACKER)
  string(APPEND GOMOKU_APPSTREAM_LINKS "  <url type=\"bugtracker\">${gomoku_xml_bugs}</url>\n")
  set(GOMOKU_MAN_BUGS ".SH BUGS\nReport bugs at\n.IR ${gomoku_man_bugs} .\n")
endif()
if(GOMOKU_SCREENSHOT_URL)
  string(APPEND GOMOKU_APPSTREAM_LINKS "  <screenshots>\n    <screenshot type=\"default\">\n"
         "      <caption>A game in progress</caption>\n"
         "      <image>${gomoku_xml_screenshot}</image>\n    </screenshot>\n  </screenshots>\n")
endif()

configure_file(${PROJECT_SOURCE_DIR}/data/gomoku.metainfo.xml.in ${GOMOKU_APP_ID}.metainfo.xml
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/gomoku.6.in gomoku.6 @ONLY)
# Compressed as Debian ships it: gzip -9 without a name or time stamp, so that the same
# source gives the same file.
add_custom_command(OUTPUT gomoku.6.gz
                   COMMAND gzip -9nc gomoku.6 > gomoku.6.gz
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/gomoku.6 VERBATIM)
add_custom_target(manual_page ALL DEPENDS gomoku.6.gz)

install(TARGETS gomoku RUNTIME DESTINATION ${GOMOKU_BINDIR})
install(FILES data/gomoku.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES data/icons/${size}x${size}/gomoku.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES data/icons/scalable/gomoku.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${GOMOKU_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gomoku.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
