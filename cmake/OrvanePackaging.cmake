# Debian packages, made by `cpack -G DEB` (or the `package` target) from the
# install rules: "orvane" (service, setup and the command-line tools, without
# Qt, for headless monitoring servers), "orvane-console" (the desktop console)
# and "orvane-agent" (the remote agent alone, for monitored hosts). Dependencies are computed from the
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
if(ORVANE_BUILD_CONSOLE)
  list(APPEND CPACK_COMPONENTS_ALL console)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(deb ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_DEBIAN_ORVANE_PACKAGE_NAME orvane)
set(CPACK_DEBIAN_ORVANE_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52), util-linux (>= 2.33)")
# polkit lets the group orvane start and stop the service under systemd (the
# package's rule); sqlite3 is the administrator's way into the databases.
set(CPACK_DEBIAN_ORVANE_PACKAGE_RECOMMENDS "polkitd, sqlite3")
set(CPACK_DEBIAN_ORVANE_PACKAGE_CONTROL_EXTRA "${deb}/orvane/postinst;${deb}/orvane/prerm;${deb}/orvane/postrm")
set(CPACK_COMPONENT_ORVANE_DESCRIPTION "host monitor: service and setup
Orvane watches servers on a network and tells an administrator when one
stops answering. This package holds the monitoring service orvanesvc, which
probes every job (ping, TCP and the usual network services, questions to a
remote agent) and records failures, mails alerts and starts alert programs,
and orvane-setup, which creates the installation in /var/lib/orvane. The
desktop console is in orvane-console.")

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME orvane-console)
# The console and the service share the databases' layout: one version.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "orvane (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
# The console shows a host's country flag from these when they are there.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_RECOMMENDS "geoip-database, famfamfam-flag-png")
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION "host monitor: desktop console
The Orvane console keeps the monitored hosts and their checks, shows the
service's state in the tray, pops up an alert for every failure the service
records, and starts and stops the service. Its users must be in the group
orvane.")

set(CPACK_DEBIAN_AGENT_PACKAGE_NAME orvane-agent)
set(CPACK_DEBIAN_AGENT_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_AGENT_PACKAGE_CONTROL_EXTRA "${deb}/orvane-agent/postinst;${deb}/orvane-agent/prerm;${deb}/orvane-agent/postrm;${deb}/orvane-agent/conffiles")
set(CPACK_COMPONENT_AGENT_DESCRIPTION "host monitor: remote agent for monitored hosts
The agent answers the Orvane monitoring service's questions about the host it
runs on (processor load, free disk space, folder and file sizes) on TCP port
6282. It runs as an unprivileged user that may read but never write.")

include(CPack)
