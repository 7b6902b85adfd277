# Debian packages, as a distribution ships them:
#   producaogeral-client    erp-client with the module, the host and report libraries, the report
#                           definitions, a desktop entry and the icon
#   producaogeral-server    erp-appserver with its systemd unit and /etc/producaogeral/appserver.ini
#   producaogeral-demodata  erp-demodata
#   producaogeral-common    the embedded Firebird engine's settings every program reads
# each with its man page and copyright, stripped, the debug symbols in -dbgsym packages.
# Qt loads its SQL drivers and the platform plugin at run time, so the shared-library scan cannot
# see them: they are named here. Install rules without a component belong to the client.
set(ERP_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(ERP_PACKAGING_BUILD ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${ERP_PACKAGING_BUILD})

# Debian wants man pages and changelogs compressed at the highest level, without a time stamp.
function(erp_gzip source destination)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${destination} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

configure_file(${ERP_PACKAGING_DIR}/changelog.in ${ERP_PACKAGING_BUILD}/changelog @ONLY)
erp_gzip(${ERP_PACKAGING_BUILD}/changelog ${ERP_PACKAGING_BUILD}/changelog.gz)
foreach(component client server demodata common)
  install(FILES ${ERP_PACKAGING_DIR}/copyright ${ERP_PACKAGING_BUILD}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/producaogeral-${component} COMPONENT ${component})
endforeach()

foreach(page erp-client:client erp-appserver:server erp-demodata:demodata)
  string(REPLACE ":" ";" page ${page})
  list(GET page 0 name)
  list(GET page 1 component)
  erp_gzip(${ERP_PACKAGING_DIR}/man/${name}.1 ${ERP_PACKAGING_BUILD}/${name}.1.gz)
  install(FILES ${ERP_PACKAGING_BUILD}/${name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()

# The desktop: an entry in the menu and the icon in every size the shell's window uses.
install(FILES ${ERP_PACKAGING_DIR}/producaogeral.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${ERP_PACKAGING_DIR}/icons/producaogeral.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${ERP_PACKAGING_DIR}/icons/png/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME producaogeral.png COMPONENT client)
endforeach()

# The service. Debian 12 keeps units under /lib even with a merged /usr.
install(FILES ${ERP_PACKAGING_DIR}/erp-appserver.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${ERP_PACKAGING_DIR}/appserver.ini DESTINATION /etc/producaogeral COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME producaogeral)
# Each package's synopsis is the first line of its own description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VENDOR "Equipe de Produção")
set(CPACK_PACKAGE_CONTACT "Equipe de Produção <producao@producaogeral.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The debug-symbol packages take the debug information out and strip what they leave.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server demodata common)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The host library is the packages' own: the scan finds it in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(ERP_COMMON_DEPENDS "producaogeral-common (= ${PROJECT_VERSION})")
set(ERP_SQL_DRIVERS "libqt6sql6-sqlite, libqt6sql6-ibase, libqt6sql6-psql")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME producaogeral-client)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "${ERP_COMMON_DEPENDS}, ${ERP_SQL_DRIVERS}, qt6-qpa-plugins")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "producaogeral-server")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "Relatórios de Matéria Prima da Produção - cliente
O aplicativo do ERP com a tela Matéria Prima da Produção (MAV71400):
filtros de filial, datas, produto e lote, e os relatórios de consumo,
perda e curva ABC em tela, PDF, XLSX ou CSV.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME producaogeral-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "${ERP_COMMON_DEPENDS}, adduser, ${ERP_SQL_DRIVERS}")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "producaogeral-demodata, postgresql-15, firebird3.0-server")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${ERP_PACKAGING_DIR}/debian/server/postinst;${ERP_PACKAGING_DIR}/debian/server/prerm;${ERP_PACKAGING_DIR}/debian/server/postrm;${ERP_PACKAGING_DIR}/debian/server/conffiles")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "Relatórios de Matéria Prima da Produção - servidor de aplicação
O servidor erp-appserver, que atende a busca de lotes e a curva ABC de
consumo da tela MAV71400, com o serviço systemd erp-appserver e as
configurações em /etc/producaogeral.")

set(CPACK_DEBIAN_DEMODATA_PACKAGE_NAME producaogeral-demodata)
set(CPACK_DEBIAN_DEMODATA_PACKAGE_DEPENDS "${ERP_COMMON_DEPENDS}, ${ERP_SQL_DRIVERS}")
set(CPACK_DEBIAN_DEMODATA_DESCRIPTION "Relatórios de Matéria Prima da Produção - dados de demonstração
O gerador erp-demodata cria o banco da empresa (SQLite, Firebird ou
PostgreSQL) preenchido com uma empresa de demonstração, sempre a mesma
para a mesma semente.")

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME producaogeral-common)
set(CPACK_DEBIAN_COMMON_PACKAGE_DEPENDS "firebird3.0-server-core, libfbclient2")
set(CPACK_DEBIAN_COMMON_DESCRIPTION "Relatórios de Matéria Prima da Produção - arquivos comuns
As configurações do motor Firebird embutido que o cliente, o servidor
de aplicação e o gerador de dados usam juntos (modo SuperClassic:
vários processos no mesmo banco).")
include(CPack)
