# Sourced by the set-up commands: installs the Debian packages that are missing, then
# configures and builds the given CMake preset.
set -euo pipefail
KPALLEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KPALLEX_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qtdeclarative5-dev libprotobuf-dev protobuf-compiler libcrypto++-dev libbz2-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    bsdiff openssl python3 gzip
    libcpp-httplib-dev libssl-dev
)
# The fuzz preset's compiler, its sanitizer and libFuzzer runtimes, and the symbolizer that
# makes a finding's stack readable.
KPALLEX_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)

# kpallex_install_packages [PACKAGE...]: the packages above and the ones given.
kpallex_install_packages() {
    local missing=()
    for package in "${KPALLEX_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local apt=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}"
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive "${apt[@]}"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# Presets are read from the working folder, so this runs from the root whatever the caller's
# folder. KPALLEX_JOBS limits the parallel compile jobs (default: one per processor).
# kpallex_build PRESET [TARGET...]: without targets, everything the preset builds.
kpallex_build() {
    local preset="$1"
    shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    cd "$KPALLEX_ROOT"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "${KPALLEX_JOBS:-$(nproc)}" "${targets[@]}"
}
