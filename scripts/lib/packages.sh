# Sourced by the set-up, demo and test scripts.

# What building libwmfilter.so, wmview and wmwrite needs: all scripts/demo
# installs.
WMF_DEMO_PACKAGES=(g++ cmake ninja-build libcli11-dev nlohmann-json3-dev)

# ensure_packages NAME... installs the Debian packages among NAME... that are
# not installed yet (apt-get update first).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" > /dev/null
}
