#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need
# (only those missing), and the packages named as arguments. Installing needs
# root; another user is told which packages are missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
  libpq-dev postgresql postgresql-contrib
  libcurl4-openssl-dev libgmime-3.0-dev libssh-dev libxlsxwriter-dev libzip-dev libfreexl-dev libmariadb-dev qtkeychain-qt6-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth fonts-dejavu-core
  openssh-server mariadb-server cron dnsmasq-base python3 dovecot-core dovecot-pop3d openssl python3-aiosmtpd
  # The spreadsheet program is the caller's: scripts/run.sh names LibreOffice
  # Calc with its windows (libreoffice-calc), scripts/test.sh the one without
  # (libreoffice-calc-nogui) where no windowed one is installed. The two
  # exclude each other.
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})) && [ "$(id -u)" != 0 ]; then
  # A desktop user cannot install packages: name them and stop before
  # anything tries to use them.
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them as root (sudo apt-get install ${missing[*]}), then run this again." >&2
  exit 1
fi
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
