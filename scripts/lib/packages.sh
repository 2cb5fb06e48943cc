# Sourced by the set-up, demo and test scripts.

# What building libwmfilter.so, wmview and wmwrite needs: all scripts/demo
# installs.
WMF_DEMO_PACKAGES=(g++ cmake ninja-build libcli11-dev nlohmann-json3-dev)

# ensure_packages NAME... installs the Debian packages among NAME... that are
# not installed yet (apt-get update first). Another apt or dpkg run holding
# the lock (a fresh machine often runs one at boot) is waited for, up to
# ten minutes, rather than failed on; so is another install of the same
# build folder (the steps of scripts/test run side by side).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  one_install_at_a_time apt_get_after_update install -y -qq "${missing[@]}"
}

# apt_get ARGS... runs apt-get as root (through sudo for anyone else),
# waiting for another apt or dpkg run's lock rather than failing on it.
apt_get() {
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo --preserve-env=DEBIAN_FRONTEND)
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# apt_get_after_update ARGS...: apt-get update, then apt-get ARGS quietly.
apt_get_after_update() {
  apt_get update -qq
  DEBIAN_FRONTEND=noninteractive apt_get "$@" > /dev/null
}

# one_install_at_a_time COMMAND...: runs COMMAND holding the build folder's
# lock of installs, waiting up to ten minutes for another to end.
one_install_at_a_time() {
  local lock=${WMF_OUT:-$PWD/out}/packages.lock
  mkdir -p "$(dirname "$lock")"
  (
    flock -w 600 9 || { echo "ensure_packages: $lock has been held for ten minutes" >&2; exit 1; }
    "$@"
  ) 9>>"$lock"
}

# ensure_build_dependencies DIR installs what building the Debian packages of
# the source tree DIR needs: the Build-Depends of DIR/debian/control, which
# stay the one list of them (dpkg-checkbuilddeps first, apt only when some
# are missing).
ensure_build_dependencies() {
  local dir=$1
  ensure_packages dpkg-dev
  (cd "$dir" && dpkg-checkbuilddeps >/dev/null 2>&1) && return 0
  one_install_at_a_time apt_get_after_update build-dep -y -qq "$(realpath "$dir")"
}
