# Sourced by the set-up, demo and test scripts.

# What building libwmfilter.so, wmview and wmwrite needs: all scripts/demo
# installs.
WMF_DEMO_PACKAGES=(g++ cmake ninja-build libcli11-dev nlohmann-json3-dev)

# ensure_packages NAME... installs the Debian packages among NAME... that are
# not installed yet (apt-get update first). Another apt or dpkg run holding
# the lock (a fresh machine often runs one at boot) is waited for, up to
# ten minutes, rather than failed on; so is another ensure_packages of the
# same build folder (the steps of scripts/test run side by side).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local wait=(-o DPkg::Lock::Timeout=600)
  local lock=${WMF_OUT:-$PWD/out}/packages.lock
  mkdir -p "$(dirname "$lock")"
  (
    flock -w 600 9 || { echo "ensure_packages: $lock has been held for ten minutes" >&2; exit 1; }
    $sudo apt-get "${wait[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait[@]}" install -y -qq "${missing[@]}" > /dev/null
  ) 9>>"$lock"
}
