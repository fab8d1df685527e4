# Shared by test.sh and run.sh: install the Debian packages the build needs
# (apt-get update once, only when something is missing), then configure and
# build in build/.
quarvel_packages=(cmake g++ make pkg-config flex bison pxlib-dev libncurses-dev googletest libgtest-dev tmux
  libsqlite3-dev sqlite3 libpq-dev postgresql libgraphviz-dev graphviz clang libclang-rt-14-dev libcpp-httplib-dev chromium)

quarvel_install_deps() {
  local missing=()
  for p in "${quarvel_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Installing ${missing[*]} needs root: run this as root, or install sudo." >&2
      return 1
    fi
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

quarvel_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
}
