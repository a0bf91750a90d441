# Debian packages, made by `cpack -G DEB` (or the `package` target) from the
# install rules: "orvane" (service, setup, console) and "orvane-agent" (the
# remote agent alone, for monitored hosts). Dependencies are computed from the
# binaries by dpkg-shlibdeps; the maintainer scripts in packaging/debian/ create
# the installation, register and start the service.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane maintainers")
set(CPACK_PACKAGE_CONTACT "Orvane maintainers <support@orvane.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.orvane.example")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Units go to /lib/systemd/system, outside the prefix: stage through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orvane agent)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(deb ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_DEBIAN_ORVANE_PACKAGE_NAME orvane)
set(CPACK_DEBIAN_ORVANE_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52), util-linux (>= 2.33)")
# The console shows a host's country flag from these when they are there.
set(CPACK_DEBIAN_ORVANE_PACKAGE_RECOMMENDS "geoip-database, famfamfam-flag-png, sqlite3")
set(CPACK_DEBIAN_ORVANE_PACKAGE_CONTROL_EXTRA "${deb}/orvane/postinst;${deb}/orvane/prerm;${deb}/orvane/postrm")
set(CPACK_COMPONENT_ORVANE_DESCRIPTION "host monitor: service, console and setup
Orvane watches servers on a network and tells an administrator when one
stops answering. This package holds the monitoring service orvanesvc, which
probes every job (ping, TCP and the usual network services, questions to a
remote agent) and records failures, mails alerts and starts alert programs;
the desktop console orvane with its tray icon; and orvane-setup, which
creates the installation in /var/lib/orvane.")

set(CPACK_DEBIAN_AGENT_PACKAGE_NAME orvane-agent)
set(CPACK_DEBIAN_AGENT_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_AGENT_PACKAGE_CONTROL_EXTRA "${deb}/orvane-agent/postinst;${deb}/orvane-agent/prerm;${deb}/orvane-agent/postrm;${deb}/orvane-agent/conffiles")
set(CPACK_COMPONENT_AGENT_DESCRIPTION "host monitor: remote agent for monitored hosts
The agent answers the Orvane monitoring service's questions about the host it
runs on (processor load, free disk space, folder and file sizes) on TCP port
6282. It runs as an unprivileged user that may read but never write.")

include(CPack)
