#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Idempotent: quiet and fast when everything is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git python3
  clang libclang-rt-14-dev lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  libvulkan-dev mesa-vulkan-drivers glslc vulkan-tools spirv-tools vulkan-validationlayers libxcb1-dev
  libspdlog-dev libfmt-dev nlohmann-json3-dev libvalijson-dev libtinyxml2-dev
  libopenexr-dev libimath-dev libtiff-dev libzip-dev zlib1g-dev libdeflate-dev
  libjsmn-dev uuid-dev libcurl4-openssl-dev
  libavcodec-dev libavutil-dev libswscale-dev libavformat-dev
  libisal-dev
  libxxhash-dev libssl-dev
  # sound: Qt Multimedia's audio sink (over PulseAudio, which PipeWire's pulse server also answers)
  qt6-multimedia-dev libqt6multimedia6 libpulse0
  # fonts and artwork
  fonts-roboto-unhinted fonts-urw-base35 fontforge
  # display for window tests
  xvfb xauth openbox x11-utils
  # test oracles
  ffmpeg mediainfo openexr libtiff-tools sox unzip zip libxml2-utils coreutils
  opencolorio-tools libopencolorio-dev python3-jsonschema python3-numpy jq fontconfig xxhash strace
  # a sound server with a null sink the sound tests start themselves, and its recorder (parec)
  pulseaudio pulseaudio-utils
  # benchmark comparisons
  mpv
  # MIME detection of attachments, and its oracle
  shared-mime-info file
  # a file system whose calls can be made to wait, for tests of shares that do not answer
  libfuse3-dev fuse3
)

# One query for all of them (a query each took most of this script's time when nothing was missing).
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed["$name"]=1; fi
done < <(dpkg-query -W -f='${binary:Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
arch=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ] && [ -z "${installed[$p:$arch]:-}" ]; then
    missing+=("$p")
  fi
done
# npm comes with Debian's package unless a Node.js install already brought its own.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The arrow symbol font, from npm into a cache outside the clone (app/resources reads it from there).
fa_version=6.1.2
fa_cache="${DALV_DEPS_CACHE:-$HOME/.cache/dalv-deps}/fontawesome-free-$fa_version"
fa_font="$fa_cache/node_modules/@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf"
if [ ! -s "$fa_font" ]; then
  echo "install-deps: installing @fortawesome/fontawesome-free@$fa_version into $fa_cache"
  mkdir -p "$fa_cache"
  if ! npm install --prefix "$fa_cache" --no-save --no-audit --no-fund --no-package-lock \
      "@fortawesome/fontawesome-free@$fa_version" >"$fa_cache/npm.log" 2>&1 || [ ! -s "$fa_font" ]; then
    cat "$fa_cache/npm.log" >&2
    echo "install-deps: npm could not install @fortawesome/fontawesome-free@$fa_version (is the npm registry reachable?)" >&2
    exit 1
  fi
fi
