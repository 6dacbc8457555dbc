# tools/wine-env.sh - sourced by every script that runs Windows programs: a Wine
# prefix inside the build folder, no debug chatter, no Mono/Gecko look-ups.
# Set KEX_BUILD_DIR to use another build folder than build/.
kex_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export KEX_BUILD_DIR="${KEX_BUILD_DIR:-$kex_root/build}"
export WINEPREFIX="${WINEPREFIX_OVERRIDE:-$KEX_BUILD_DIR/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WINELOADERNOEXEC

# Creates the prefix once and keeps a server alive for a while so that
# process start stays fast. Safe to call many times.
kex_wine_prepare() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine: preparing prefix $WINEPREFIX" >&2
        timeout -k 10 600 wineboot -i >/dev/null 2>&1 || true
        timeout -k 10 120 wineserver -w >/dev/null 2>&1 || true
    fi
    wineserver -p 120 >/dev/null 2>&1 || true
    # The first program of a server starts Wine's services, which inherit its output and keep
    # it open long after the program ends (a pipe reading kexrun's output would never see its
    # end). Starting them from a program whose output goes nowhere avoids that.
    timeout -k 5 60 wine cmd /c rem </dev/null >/dev/null 2>&1 || true
}

# Stops only this prefix's server.
kex_wine_stop() {
    wineserver -k >/dev/null 2>&1 || true
}
