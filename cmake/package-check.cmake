# Read by cpack before it makes the package: no package without a maintainer.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL "")
  message(FATAL_ERROR "no maintainer for the Debian package: set it with "
    "cmake -DVELMORAST_MAINTAINER=\"Name <address>\", or DEBFULLNAME and DEBEMAIL, "
    "or git config user.name and user.email, then configure again")
endif()
