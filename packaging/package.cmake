# The Debian packages: one per install component, of one version. CPack
# indents the description's lines and marks its empty lines itself.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zolvi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zolvi authors")
set(CPACK_PACKAGE_CONTACT "${ZOLVI_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL zolvi zolvi-instance)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZOLVI_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOLVI_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_ZOLVI_PACKAGE_NAME zolvi)
set(CPACK_DEBIAN_ZOLVI_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_ZOLVI_DESCRIPTION
  "manage edge functions of self-hosted Supabase instances
zolvi deploys edge functions from local source together with the project's
shared code, lists and deletes them, downloads a deployed bundle back into
source files, manages function secrets, and copies functions in bulk from
the Supabase cloud or between self-hosted instances. Bundles are read
in-process; no other runtime is needed.")

set(CPACK_DEBIAN_ZOLVI-INSTANCE_PACKAGE_NAME zolvi-instance)
set(CPACK_DEBIAN_ZOLVI-INSTANCE_PACKAGE_SECTION net)
set(CPACK_DEBIAN_ZOLVI-INSTANCE_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_ZOLVI-INSTANCE_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/zolvi-instance/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/zolvi-instance/postrm)
set(CPACK_DEBIAN_ZOLVI-INSTANCE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_ZOLVI-INSTANCE_DESCRIPTION
  "edge-function API server for zolvi
zolvi-instance serves the edge-function API that zolvi deploys to, storing
functions and secrets in a SQLite database, or in a PostgreSQL schema that
several instances share. It ships a systemd unit, which the package installs
but does not start.")

include(CPack)
