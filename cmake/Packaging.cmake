# The program as it installs on a Linux desktop (`cmake --install`), and the Debian package made of
# that installation (`cpack -G DEB` in the build folder). The program itself is installed by
# app/CMakeLists.txt; this adds what the desktop and the system read beside it: the menu entry and
# the icons, the AppStream data, the ANT sticks' udev rule, the manual page and the package's
# documents. The desktop id is also the icon's name and the window's desktop file name (app/main.cpp).
set(PELOTUNE_DESKTOP_ID com.drivana.Pelotune)
set(linux_files ${PROJECT_SOURCE_DIR}/resources/linux)

set(packaging ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The ANT USB sticks, by USB product id, that the udev rule grants and the AppStream data names (so
# that a software centre offers the program for them): every stick the program tries, kAntUsbSticks in
# ant/AntUsbSticks.h. The resources tests hold the two lists together.
set(PELOTUNE_ANT_VENDOR 0fcf)
set(PELOTUNE_ANT_PRODUCTS 1008 1009 1004)
# The day the version was released, for the AppStream data; the version is the project's.
set(PELOTUNE_RELEASE_DATE 2026-12-12)

set(rules "")
set(modaliases "")
string(TOUPPER ${PELOTUNE_ANT_VENDOR} vendor)
foreach(product ${PELOTUNE_ANT_PRODUCTS})
  list(APPEND rules "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"${PELOTUNE_ANT_VENDOR}\", ATTRS{idProduct}==\"${product}\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"")
  string(TOUPPER ${product} product)
  list(APPEND modaliases "    <modalias>usb:v${vendor}p${product}d*</modalias>")
endforeach()
list(JOIN rules "\n" PELOTUNE_STICK_RULES)
list(JOIN modaliases "\n" PELOTUNE_STICK_MODALIASES)
set(PELOTUNE_UDEV_RULES_FILE ${packaging}/60-pelotune-ant.rules)
set(PELOTUNE_METAINFO_FILE ${packaging}/${PELOTUNE_DESKTOP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/resources/udev/60-pelotune-ant.rules.in ${PELOTUNE_UDEV_RULES_FILE} @ONLY)
configure_file(${linux_files}/${PELOTUNE_DESKTOP_ID}.metainfo.xml.in ${PELOTUNE_METAINFO_FILE} @ONLY)

install(FILES ${linux_files}/${PELOTUNE_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PELOTUNE_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icons, one folder per size as the icon theme lays them out; made from the logo by
# tools/MakeAppIcons.cpp.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# udev reads the rules under the prefix's lib/ (never the multiarch library folder), /usr/local/lib
# as well as /usr/lib.
install(FILES ${PELOTUNE_UDEV_RULES_FILE} DESTINATION lib/udev/rules.d)

# The manual page and the changelog go compressed, without a time stamp, as Debian keeps them.
configure_file(${linux_files}/pelotune.1 ${packaging}/pelotune.1 @ONLY)
configure_file(${linux_files}/changelog ${packaging}/changelog @ONLY)
configure_file(${linux_files}/copyright ${packaging}/copyright @ONLY)
set(compressed "")
foreach(name pelotune.1 changelog)
  set(source ${packaging}/${name})
  add_custom_command(OUTPUT ${source}.gz
    COMMAND gzip -9 -n -c ${source} > ${source}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed ${source}.gz)
endforeach()
add_custom_target(pelotune_documents ALL DEPENDS ${compressed})
install(FILES ${packaging}/pelotune.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/changelog.gz ${packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelotune)

# The Debian package: pelotune_<version>_<arch>.deb, from the build it is made in (the test command
# makes it from its optimised gcc build).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelotune)
set(CPACK_PACKAGE_VENDOR Drivana)
set(CPACK_PACKAGE_CONTACT "Drivana <${PELOTUNE_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up, zero, calibrate and update crank power meters")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION "\
Pelotune is a desktop program for owners and service staff of crank-based
bicycle power meters. Through an ANT USB stick it finds a meter, shows its
live data (power, cadence, torque, battery, strain gauges), reads and
changes its settings, zeroes and calibrates it, and updates its firmware.

The package installs a udev rule that grants the ANT USB sticks to the user
at the computer's seat and to the members of the plugdev group.")
# The libraries the program links are read from the binary. What it only loads at run time is named
# here: Qt's platform plugins (the window cannot open without one) and the calibration view's font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
# Reload and trigger udev after the rule comes and goes; nothing removes the users' data.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${linux_files}/postinst ${linux_files}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
