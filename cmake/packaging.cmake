# `cmake --install` puts the program, its desktop entry and its icons in the
# usual places; `cpack` (or `ninja package`) makes a .deb of the same files.
include(GNUInstallDirs)

# The window program sits beside `ondrix`, which starts it from its own folder.
install(TARGETS ondrix ondrix-window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.ondrix.app.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.ondrix.app.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/com.ondrix.app.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrix)
set(CPACK_PACKAGE_VENDOR "Ondrix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ondrix - 轻量极速的 AI 代码 IDE")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop workbench for developers: a markdown knowledge vault, a code workspace with a symbol index and AI help in one window.")
set(CPACK_PACKAGE_CONTACT "Ondrix developers <dev@ondrix.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Library dependencies are read from the binaries by dpkg-shlibdeps, but for
# the ones loaded on first use, which the binaries do not name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libsecret-1-0, libicu72")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, fonts-noto-cjk | fonts-wqy-microhei, fonts-noto-color-emoji, shared-mime-info, desktop-file-utils")
include(CPack)
