#!/usr/bin/env bash
# Builds the Debian packages of a build tree with cpack, unpacks each into a temporary root and
# checks what it holds; then compiles a C program against the unpacked development files with
# pkg-config and runs it, and the unpacked sentrimctl, against the unpacked boardsim.
#
# Environment (set by packaging/CMakeLists.txt): CPACK, BUILD_DIR, CC, TEST_SOURCE_DIR, PACKAGES
# (the package names, space-separated), VERSION, and the installed directories LIBDIR, BINDIR, DATADIR,
# INCLUDEDIR, CONFIGDIR, UNITDIR, MANDIR and SYSUSERSDIR (full paths), and PREFIX.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/sentrim-packages.XXXXXX") || exit 1
boardsim_pid=""
cleanup() {
    if [ -n "$boardsim_pid" ]; then
        kill "$boardsim_pid" 2>/dev/null
        wait "$boardsim_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Stops the test at once: what follows depends on this step.
abort() {
    echo "FAIL: $*" >&2
    exit 1
}

# ---- Build and unpack the packages ------------------------------------------------------------

if ! "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/packages" \
    >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    abort "cpack could not build the packages"
fi

root="$work/root"
mkdir -p "$work/unpacked" "$work/control" "$root"
for package in $PACKAGES; do
    debs=("$work/packages/${package}_${VERSION}-"*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || abort "no single package file for $package"
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is not named $package inside"
    case "$(dpkg-deb -f "$deb" Version)" in
        "$VERSION"-*) ;;
        *) fail "$package has version $(dpkg-deb -f "$deb" Version), not $VERSION" ;;
    esac
    dpkg-deb -x "$deb" "$work/unpacked/$package" || abort "dpkg-deb cannot unpack $deb"
    dpkg-deb -e "$deb" "$work/control/$package" || abort "dpkg-deb cannot read the control of $deb"
    dpkg-deb -x "$deb" "$root" || abort "dpkg-deb cannot unpack $deb"
done

# No two packages may hold the same file.
shared=$(cd "$work/unpacked" && find . -mindepth 2 ! -type d | cut -d/ -f3- | sort | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"

# ---- What each package holds ------------------------------------------------------------------

# has PACKAGE file|link|absent PATH [LINK-TARGET]
has() {
    local package=$1 kind=$2 path=$3 target=${4:-}
    case " $PACKAGES " in
        *" $package "*) ;;
        *) return ;;  # a package this build does not make (the monitor without the GUI)
    esac
    local file="$work/unpacked/$package$path"
    case $kind in
        file) [ -f "$file" ] && [ ! -L "$file" ] || fail "$package lacks the file $path" ;;
        link) [ "$(readlink "$file")" = "$target" ] || fail "$package lacks the link $path -> $target" ;;
        absent) [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$package holds $path" ;;
    esac
}

for library in kbio snt dogkit devfit; do
    has "lib${library}1" file "$LIBDIR/lib$library.so.1.0.0"
    has "lib${library}1" link "$LIBDIR/lib$library.so.1" "lib$library.so.1.0.0"
    has "lib${library}1" absent "$LIBDIR/lib$library.so"
    has libsentrim-dev link "$LIBDIR/lib$library.so" "lib$library.so.1"
    has libsentrim-dev file "$INCLUDEDIR/sentrim/${library}_api.h"
    has libsentrim-dev file "$LIBDIR/pkgconfig/sentrim-$library.pc"
    soname=$(readelf -d "$root$LIBDIR/lib$library.so.1.0.0" 2>/dev/null | grep -o 'SONAME.*')
    [ "$soname" = "SONAME)             Library soname: [lib$library.so.1]" ] ||
        fail "lib$library.so.1.0.0 has the SONAME '$soname'"
done
for program in sentrimctl sentrimd dogkitctl boardsim boardsimctl sentrim-exporter sentrim-hwd; do
    has sentrim-tools file "$BINDIR/$program"
done
for unit in sentrimd boardsim sentrim-exporter sentrim-hwd; do
    has sentrim-tools file "$UNITDIR/$unit.service"
done
has sentrim-tools file "$CONFIGDIR/sentrimd.conf"
has sentrim-tools file "$CONFIGDIR/sentrim-hwd.json"
has sentrim-tools file "$DATADIR/sentrim/prometheus/sentrim-alerts.yml"
has sentrimview file "$BINDIR/sentrimview"
has sentrim-tools file "$SYSUSERSDIR/sentrim.conf"
has sentrim-tools file "$DATADIR/doc/sentrim-tools/examples/hwmon-fixture.json"
has sentrim-tools file "$DATADIR/doc/sentrim-tools/examples/fixture/class/hwmon/hwmon1/name"
# A manual page for every program and for the daemons' configuration files.
for program in sentrimctl sentrimd dogkitctl boardsim boardsimctl sentrim-exporter sentrim-hwd; do
    has sentrim-tools file "$MANDIR/man1/$program.1.gz"
done
has sentrimview file "$MANDIR/man1/sentrimview.1.gz"
for page in sentrimd.conf sentrim-hwd.json; do
    has sentrim-tools file "$MANDIR/man5/$page.5.gz"
done
# Every package's copyright and Debian changelog.
for package in $PACKAGES; do
    has "$package" file "$DATADIR/doc/$package/copyright"
    has "$package" file "$DATADIR/doc/$package/changelog.Debian.gz"
done
zcat "$root$DATADIR/doc/sentrim-tools/changelog.Debian.gz" | head -1 | grep -q "($VERSION-1)" ||
    fail "the Debian changelog's latest entry is not version $VERSION-1"
# The library packages run ldconfig through its trigger, never from a maintainer script.
for library in kbio snt dogkit devfit; do
    grep -qx "activate-noawait ldconfig" "$work/control/lib${library}1/triggers" 2>/dev/null ||
        fail "lib${library}1 does not activate the ldconfig trigger"
    for script in postinst postrm; do
        [ ! -e "$work/control/lib${library}1/$script" ] || fail "lib${library}1 has a $script"
    done
done
grep -q "^g sentrim " "$root$SYSUSERSDIR/sentrim.conf" ||
    fail "sentrim-tools does not create the sentrim group"

# The units start the installed programs; the configuration is a conffile.
grep -qx "ExecStart=$BINDIR/sentrimd --config $CONFIGDIR/sentrimd.conf" \
    "$root$UNITDIR/sentrimd.service" || fail "sentrimd.service does not start $BINDIR/sentrimd"
for program in boardsim sentrim-exporter sentrim-hwd; do
    grep -q "^ExecStart=$BINDIR/$program\b" "$root$UNITDIR/$program.service" ||
        fail "$program.service does not start $BINDIR/$program"
done
grep -q -- "--config $CONFIGDIR/sentrim-hwd.json" "$root$UNITDIR/sentrim-hwd.service" ||
    fail "sentrim-hwd.service does not read $CONFIGDIR/sentrim-hwd.json"
for config in sentrimd.conf sentrim-hwd.json; do
    grep -qx "$CONFIGDIR/$config" "$work/control/sentrim-tools/conffiles" 2>/dev/null ||
        fail "$config is not a conffile of sentrim-tools"
done
# Each library package tells dpkg-shlibdeps who provides its library.
for library in kbio snt dogkit devfit; do
    grep -qx "lib$library 1 lib${library}1 (>= $VERSION)" "$work/control/lib${library}1/shlibs" \
        2>/dev/null || fail "lib${library}1 has no shlibs entry for lib$library"
done
# Dependencies: on the library package of the same version, and on the system libraries that
# dpkg-shlibdeps finds.
while read -r package dependency; do
    case " $PACKAGES " in *" $package "*) ;; *) continue ;; esac
    case ", $(dpkg-deb -f "$work/packages/${package}_"*.deb Depends)" in
        *", $dependency"*) ;;
        *) fail "$package does not depend on $dependency" ;;
    esac
done <<EOF
libkbio1 libstdc++6
libsnt1 libkbio1 (= $VERSION
libsentrim-dev libsnt1 (= $VERSION
sentrim-tools libkbio1 (= $VERSION
sentrim-tools libsnt1 (= $VERSION
sentrim-tools libdogkit1 (= $VERSION
sentrim-tools libsystemd0
sentrimview libsnt1 (= $VERSION
sentrimview libqt6widgets6
EOF

# No installed program or library carries a run path into the build tree (or anywhere).
while IFS= read -r -d '' file; do
    if readelf -h "$file" >/dev/null 2>&1 && readelf -d "$file" | grep -qE 'RPATH|RUNPATH'; then
        fail "${file#"$root"} has a run path: $(readelf -d "$file" | grep -E 'RPATH|RUNPATH')"
    fi
done < <(find "$root" -type f -print0)

# ---- Build a program against the unpacked development files -----------------------------------

export PKG_CONFIG_SYSROOT_DIR="$root"
export PKG_CONFIG_LIBDIR="$root$LIBDIR/pkgconfig"
export PKG_CONFIG_PATH=""
modules="sentrim-kbio sentrim-snt sentrim-dogkit sentrim-devfit"
for module in $modules; do
    [ "$(pkg-config --modversion "$module")" = "$VERSION" ] ||
        fail "pkg-config does not give $module version $VERSION"
done
[ "$(pkg-config --print-requires-private sentrim-snt)" = "sentrim-kbio" ] ||
    fail "sentrim-snt does not name sentrim-kbio as its private requirement"
flags=$(pkg-config --cflags --libs $modules) || abort "pkg-config cannot resolve $modules"
# shellcheck disable=SC2086 # the flags are words
"$CC" -std=c11 -Wall -Wextra -Werror "$TEST_SOURCE_DIR/installed_api_reader.c" $flags \
    -o "$work/installed_api_reader" || abort "the program does not build with: $flags"

# ---- Run it, and the unpacked tools, against the unpacked simulator ---------------------------

libraries="$root$LIBDIR"
board="$work/board"
LD_LIBRARY_PATH="$libraries" "$root$BINDIR/boardsim" --root "$board" --scenario steady \
    2>"$work/boardsim.log" &
boardsim_pid=$!
for _ in $(seq 200); do
    [ -S "$board/dev/KBIODD" ] && break
    kill -0 "$boardsim_pid" 2>/dev/null || break
    sleep 0.05
done
[ -S "$board/dev/KBIODD" ] || { cat "$work/boardsim.log" >&2; abort "boardsim did not start"; }

control() {
    LD_LIBRARY_PATH="$libraries" "$root$BINDIR/boardsimctl" --root "$board" "$@" >/dev/null ||
        abort "boardsimctl $* failed"
}
control sensor temp 1 57
control sensor temp 0 23

export SENTRIM_ROOT="$board"
export LD_LIBRARY_PATH="$libraries"
resolved=$(ldd "$work/installed_api_reader" | grep -E 'lib(kbio|snt|dogkit|devfit)\.so')
[ "$(grep -c " => $libraries/" <<<"$resolved")" -eq 4 ] ||
    fail "the program does not load the unpacked libraries: $resolved"

expected="kbio-driver-version 0x00010000
kbio-library-version-matches-header 1
processor-temperature 57
processor-thermal-state 0
board-temperature 23
12V-millivolts 12000
watchdog-driver-version 0x00010000
registry-key-present 1
registry-key-absent 0"
if ! actual=$("$work/installed_api_reader"); then
    fail "the program failed: $actual"
elif [ "$actual" != "$expected" ]; then
    fail "the program read:
$actual
expected:
$expected"
fi

readings=$("$root$BINDIR/sentrimctl" --json) || fail "the unpacked sentrimctl failed: $readings"
grep -q '"CPU":{"celsius":57' <<<"$readings" && grep -q '"MB":{"celsius":23}' <<<"$readings" ||
    fail "the unpacked sentrimctl read: $readings"

# Debian's package checker, where it is installed, on packages for Debian's layout (the prefix
# /usr, as scripts/package.sh and the test command's ordinary build use): no error or warning (its
# default level), and the programs and libraries built with the usual hardening.
if [ "$PREFIX" != /usr ]; then
    echo "the packages are for the prefix $PREFIX, not Debian's /usr: lintian was not run"
elif command -v lintian >/dev/null 2>&1; then
    for package in $PACKAGES; do
        report=$(lintian --fail-on none --display-info "$work/packages/${package}_"*.deb 2>&1)
        problems=$(grep -E "^(E|W): " <<<"$report")
        [ -z "$problems" ] || fail "lintian on $package:
$problems"
        hardening=$(grep -E "hardening-no-(bindnow|fortify-functions|relro)" <<<"$report")
        [ -z "$hardening" ] || fail "lintian on $package finds missing hardening:
$hardening"
    done
else
    echo "lintian is not installed: the packages were not checked with it"
fi

[ "$failures" -eq 0 ] || exit 1
echo "packages: $PACKAGES: contents, pkg-config build and run against boardsim as expected"
