# Read by cpack before it makes the package: no package without a maintainer.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL "")
  message(FATAL_ERROR "no maintainer for the Debian package: set it with "
    "cmake -DVELMORAST_MAINTAINER=\"Name <address>\", or DEBFULLNAME and DEBEMAIL, "
    "or git config user.name and user.email, then configure again")
endif()

# The dates in the package: SOURCE_DATE_EPOCH as given to cpack, else the one
# that CMakeLists.txt found when it configured the build.
if(CPACK_VELMORAST_SOURCE_DATE_EPOCH AND "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VELMORAST_SOURCE_DATE_EPOCH}")
endif()
