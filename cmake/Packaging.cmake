# Debian package of the whole client and server. Qt loads its SQL drivers and the platform plugin
# at run time, so the shared-library scan cannot see them: they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME producaogeral)
set(CPACK_PACKAGE_CONTACT "Equipe de Produção <producao@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Relatórios de Matéria Prima da Produção (cliente, servidor de aplicação e banco)")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The host library is the package's own: the scan finds it in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6sql6-sqlite, libqt6sql6-ibase, libqt6sql6-psql, qt6-qpa-plugins, libqt6printsupport6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core, postgresql-15")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
include(CPack)
