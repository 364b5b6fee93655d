# Sourced by run.sh and test.sh: installs the Debian packages named in "$@" that are missing.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    # jackd2 asks whether to raise real-time limits; the tests run JACK as root, who needs none.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections 2>/dev/null || true
    (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}") >/dev/null ||
      { echo "apt-get could not install: ${missing[*]}" >&2; return 1; }
  else
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    return 1
  fi
}
