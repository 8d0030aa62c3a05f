# The Debian package, built by CPack from the install rules: make package, or cpack in the build
# directory. dpkg-shlibdeps (dpkg-dev) works out the dependencies from the libraries the programs
# link: libc6, libgcc-s1 and libstdc++6 (and libunicorn2, the Unicorn runtime, where Unicorn had
# no static archive to link in: board/CMakeLists.txt).
set(KIT_PACKAGE_MAINTAINER "boardkit developers <boardkit@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME boardkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KIT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "program an ARM board's FLASH through a PC serial port")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Sectfill turns a linked PE executable into a flat memory image; download wakes the ROM "
    "serial loader of the board's CPU, hands it a boot program and has it write the image into "
    "the board's FLASH; serput sends a file to a program running on the board; boardsim serves "
    "a simulated board on a pseudo-terminal. The tools reach the board through a serial device "
    "such as a USB serial adapter, or through a 16550 UART's I/O ports as root. The template for "
    "programs the board runs from its FLASH comes with a CMake package (find_package(boardkit)).")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What building a board program from the installed template takes.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gcc-arm-none-eabi, cmake")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
