# The Debian package's source files in the build tree: debian/control, debian/changelog and
# the compressed changelog it installs. tools/build_deb.sh turns GOMOKU_PACKAGE on and
# builds the package from them with Debian's own tools; a plain configure never reads this.

set(GOMOKU_MAINTAINER "" CACHE STRING
    "The package's maintainer, as \"Name <address>\"; empty: whoever builds it")

# The one who builds the package maintains it unless told otherwise: Debian's DEBFULLNAME
# and DEBEMAIL when set, else the user at this host, as Debian's own tools do. Only the
# last case leaves a notice, debian/maintainer-notice, which build_deb.sh shows at its end,
# since lintian rejects such an address for root or a host without a domain.
function(gomoku_find_maintainer out)
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/debian/maintainer-notice)
  if(GOMOKU_MAINTAINER)
    set(maintainer "${GOMOKU_MAINTAINER}")
  elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(maintainer "$ENV{DEBEMAIL}")
    if(NOT maintainer MATCHES "<")
      set(name "$ENV{DEBFULLNAME}")
      if(name STREQUAL "")
        execute_process(COMMAND id -un OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
      endif()
      set(maintainer "${name} <$ENV{DEBEMAIL}>")
    endif()
  else()
    execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    cmake_host_system_information(RESULT host QUERY FQDN)
    set(maintainer "${user} <${user}@${host}>")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/maintainer-notice
         "Package maintainer: ${maintainer}, from this user and host; set DEBFULLNAME and "
         "DEBEMAIL, or -DGOMOKU_MAINTAINER=\"Name <address>\".\n")
  endif()
  set(${out} "${maintainer}" PARENT_SCOPE)
endfunction()

gomoku_find_maintainer(gomoku_maintainer)
if(NOT gomoku_maintainer MATCHES "^([^<>]*[^<> ]) <([^<>]+)>$")
  message(FATAL_ERROR "The package's maintainer \"${gomoku_maintainer}\" is not \"Name <address>\"")
endif()
set(gomoku_maintainer_name "${CMAKE_MATCH_1}")
set(gomoku_maintainer_address "${CMAKE_MATCH_2}")

set(gomoku_control_homepage "")
if(GOMOKU_HOMEPAGE)
  set(gomoku_control_homepage "Homepage: ${GOMOKU_HOMEPAGE}\n")
endif()
configure_file(data/debian-control.in debian/control @ONLY)
configure_file(data/changelog debian/changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9nc debian/changelog > changelog.gz
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
