# Installation extras and the Debian package (cpack -G DEB, or scripts/package).

include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/data/org.tabulyx.Tabulyx.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/tabulyx-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Man pages made from the programs' own --help texts, so they never disagree with them.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM AND TARGET tabulyx AND TARGET tabulyx-cli)
  set(TABULYX_MAN_DIR ${CMAKE_BINARY_DIR}/man)
  add_custom_command(
    OUTPUT ${TABULYX_MAN_DIR}/tabulyx.1 ${TABULYX_MAN_DIR}/tabulyx-cli.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TABULYX_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${CMAKE_SOURCE_DIR}/scripts/make-man $<TARGET_FILE:tabulyx> $<TARGET_FILE:tabulyx-cli>
            ${TABULYX_MAN_DIR}
    DEPENDS tabulyx tabulyx-cli ${CMAKE_SOURCE_DIR}/scripts/make-man
    COMMENT "Man pages from the --help texts")
  add_custom_target(man ALL DEPENDS ${TABULYX_MAN_DIR}/tabulyx.1 ${TABULYX_MAN_DIR}/tabulyx-cli.1)
  install(FILES ${TABULYX_MAN_DIR}/tabulyx.1 ${TABULYX_MAN_DIR}/tabulyx-cli.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME tabulyx)
set(CPACK_PACKAGE_VENDOR "Tabulyx")
set(CPACK_PACKAGE_CONTACT "Tabulyx developers <dev@tabulyx.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch operations on Excel workbooks")
set(CPACK_PACKAGE_DESCRIPTION
    "Collects Excel workbooks (.xlsx, .xls) into a file list, previews them and runs batch operations over many at once: create, merge and split workbooks, sheets and columns, clean cells, search, export to PDF, rename. Includes tabulyx-cli for scripts.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tabulyx.invalid")
# Library dependencies computed from the binaries; the Chinese texts of Qt's dialogs declared.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, xdg-utils")
set(CPACK_GENERATOR DEB)
include(CPack)
