# Debian packages, made by CPack (`make package`, into build/packages/):
#   korvane         the desktop program, its menu entry and icon
#   korvane-server  the server as a system service: a `korvane` system user, a hardened
#                   systemd unit, its configuration in /etc/korvane/
# Qt's plugins (SQLite driver, platform, TLS) come from Debian's packages through the
# dependencies, never copied in.
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS korvane RUNTIME DESTINATION bin COMPONENT desktop)
install(FILES ${_pkg}/korvane.desktop DESTINATION share/applications COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/assets/korvane.svg
    DESTINATION share/icons/hicolor/scalable/apps COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/config/korvane.example.ini
    DESTINATION share/doc/korvane COMPONENT desktop)

# What Debian asks of every package: its copyright, its changelog (compressed as dpkg does,
# without a time stamp so the package builds the same twice) and a manual page per program,
# made from the program's own --help so the two cannot disagree.
set(_doc_out ${CMAKE_BINARY_DIR}/packaging/doc)
add_custom_command(OUTPUT ${_doc_out}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_doc_out}
    COMMAND gzip -9nc ${_pkg}/changelog > ${_doc_out}/changelog.gz
    DEPENDS ${_pkg}/changelog VERBATIM)
set(_man_pages ${_doc_out}/changelog.gz)
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM)
    foreach(_prog korvane korvane-server)
        if(_prog STREQUAL korvane)
            set(_what "the finance office of a school")
        else()
            set(_what "the school-finance REST server of Korvane")
        endif()
        add_custom_command(OUTPUT ${_doc_out}/${_prog}.1.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_doc_out}
            COMMAND ${HELP2MAN_PROGRAM} --no-info --section 1 --name ${_what}
                --output ${_doc_out}/${_prog}.1 $<TARGET_FILE:${_prog}>
            COMMAND gzip -9nf ${_doc_out}/${_prog}.1
            DEPENDS ${_prog} VERBATIM)
        list(APPEND _man_pages ${_doc_out}/${_prog}.1.gz)
    endforeach()
    install(FILES ${_doc_out}/korvane.1.gz DESTINATION share/man/man1 COMPONENT desktop)
    install(FILES ${_doc_out}/korvane-server.1.gz DESTINATION share/man/man1 COMPONENT server)
else()
    message(STATUS "help2man not found: the packages will have no manual pages")
endif()
add_custom_target(package_docs ALL DEPENDS ${_man_pages})
foreach(_component desktop server)
    if(_component STREQUAL desktop)
        set(_doc share/doc/korvane)
    else()
        set(_doc share/doc/korvane-server)
    endif()
    install(FILES ${_pkg}/copyright ${_doc_out}/changelog.gz DESTINATION ${_doc}
        COMPONENT ${_component})
endforeach()

install(TARGETS korvane-server RUNTIME DESTINATION bin COMPONENT server)
install(FILES ${_pkg}/korvane-server.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${_pkg}/korvane-server.conf DESTINATION /etc/korvane COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/server/README.md
    DESTINATION share/doc/korvane-server COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_CONTACT "Korvane maintainers <maintainers@korvane.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Relative to the folder cpack runs in: `make package` runs it in the build folder, the
# packaging test in a throwaway one.
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME korvane)
# Debian has no office section; misc is where its other desktop finance programs' kin live.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "School finance office desktop program
Korvane takes fees and payments, issues receipts and invoices, keeps
the cashbook and bank deposits, and prints the statements of a
school's finance office. It works offline and sends its work to a
korvane-server when it can.")
# The SQLite driver is a plugin that no linked library brings in; the fonts are those the
# documents are laid out with.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-inter, fonts-liberation2")
# A secret service keeps the session's tokens; xdg-utils opens mail and folders.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "gnome-keyring, xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS korvane-server)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME korvane-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "School finance REST server for Korvane
korvane-server keeps a school's finance records (students, fees,
invoices, receipts, the cashbook, bank deposits) and serves them to
the Korvane desktop program. It runs as the korvane-server service,
makes users with `korvane-server create-user` and backs up and
restores its data with `korvane-server backup` and `restore`.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
# Storage on PostgreSQL needs Qt's driver for it.
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "libqt6sql6-psql, postgresql")
set(_pkg_scripts ${CMAKE_BINARY_DIR}/packaging/debian-server)
file(COPY ${_pkg}/debian-server/ DESTINATION ${_pkg_scripts}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
file(CHMOD ${_pkg_scripts}/conffiles PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${_pkg_scripts}/postinst ${_pkg_scripts}/prerm ${_pkg_scripts}/postrm
    ${_pkg_scripts}/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
