#!/usr/bin/env bash
# Installs every Debian package that the build, the demo and the tests need.
# Idempotent; run as root on Debian 12. Server packages are only installed here:
# the tests start their own instances on loopback.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config libsqlite3-dev sqlite3 libgtest-dev libgmock-dev
  qt6-base-dev qt6-charts-dev libgeoip-dev geoip-database libcurl4-openssl-dev libssl-dev openssl
  # the system's certificate store that the update check trusts over https
  ca-certificates
  # GUI tests and screenshots
  xvfb xauth famfamfam-flag-png imagemagick x11-apps x11-utils xdotool python3-xlib trayer
  # real servers the probe tests talk to on loopback
  nginx dnsmasq vsftpd openssh-server openssh-client dovecot-pop3d dovecot-imapd
  python3-aiosmtpd mariadb-server postfix
  # network namespaces, firewall rules and ICMP
  nftables iptables iproute2 iputils-ping bind9-dnsutils procps
  # the reference checkers of the cycle benchmark (TCP and ICMP)
  monitoring-plugins-basic fping
  # the fuzzers (scripts/fuzz.sh): clang, libFuzzer and the symbolizer of their reports
  clang libclang-rt-14-dev llvm
  # the Debian packages: dependencies from the binaries, their checks, their install test
  dpkg-dev lintian desktop-file-utils adduser
  # the CPU load of scripts/test-under-load.sh
  stress-ng
  # the Debian 12 root that the packages are tried in under a real systemd
  debootstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# systemd-nspawn boots that root. It must match the host's systemd, which is
# never upgraded here: pinned to the installed version.
systemd_version=$(dpkg-query -W -f='${Version}' systemd 2>/dev/null || true)
if ! dpkg-query -W -f='${Status}' systemd-container 2>/dev/null | grep -q 'install ok installed'; then
  need_nspawn=1
else
  need_nspawn=0
fi
if ! dpkg-query -W -f='${Status}' openbox 2>/dev/null | grep -q 'install ok installed'; then
  need_openbox=1
else
  need_openbox=0
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_openbox -eq 0 ] && [ $need_nspawn -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# Server packages must not start their daemons during installation.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod +x /usr/sbin/policy-rc.d
  created_policy=1
fi
# Postfix without a system configuration: it is never started as the
# machine's mail server; the SMTP tests run private instances on loopback.
echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt-get install -y -q "${missing[@]}"
fi
if [ $need_openbox -eq 1 ]; then
  apt-get install -y -q --no-install-recommends openbox
fi
if [ $need_nspawn -eq 1 ]; then
  apt-get install -y -q --no-install-recommends "systemd-container${systemd_version:+=$systemd_version}"
fi
if [ "${created_policy:-0}" = 1 ]; then rm -f /usr/sbin/policy-rc.d; fi
echo "install-deps: done"
