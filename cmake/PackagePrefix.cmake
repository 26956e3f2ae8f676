# Read by cpack: refuses to package a build whose programs would look for kelvane-probe
# outside the package.
if(NOT CPACK_KELVANE_BUILT_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "This build was configured for ${CPACK_KELVANE_BUILT_PREFIX}, the package "
          "installs under ${CPACK_PACKAGING_INSTALL_PREFIX}: configure it with "
          "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} (scripts/package.sh does).")
endif()
