#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three ways:
#   1. gcc, optimised with debug info (the benchmarks are built too, not run);
#   2. clang with AddressSanitizer and UndefinedBehaviorSanitizer, plus the fuzz targets,
#      each run for a bounded time over its seed corpus;
#   3. clang with ThreadSanitizer, the whole suite again (the reader thread, the logger).
# After the gcc suite, the Debian package is made from the gcc build and checked (lintian, the desktop
# entry and AppStream data, the unpacked program's command line without a display or with one that does
# not open, and its hardening);
# in CI it is also installed and removed again.
# Every suite runs inside its own virtual X server (Xvfb) with Mesa's software renderer, so the tests
# labelled gl get a real OpenGL context; in CI (CI=true) such a test fails when none can be had.
# Any failure fails the whole run; the last line sums up all of it.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
. scripts/packages.sh
ensure_packages "${PELOTUNE_BUILD_PACKAGES[@]}" "${PELOTUNE_TEST_PACKAGES[@]}" || exit 1

jobs=$(nproc)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen
export LIBGL_ALWAYS_SOFTWARE=1
# Turns a GL test's skip for want of a display or context into a failure.
if [ "${CI:-}" = true ]; then
  export PELOTUNE_REQUIRE_GL=1
fi
# A server number of its own to start from: xvfb-run -a alone races with other runs on the machine.
# -noreset: by default the server resets when its last client leaves, and a test process that
# connects in that moment, between two others of a parallel run, finds no display.
xvfb=(xvfb-run -a -n $((100 + RANDOM % 800)) -s "-noreset -screen 0 1280x1024x24")

passed=0
failed=0
status=0

# run_suite NAME CTEST_ARGS -- CMAKE_ARGS...
run_suite() {
  local name=$1; shift
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  local dir="build/$name"
  echo "=== $name: configure and build"
  if ! cmake -S . -B "$dir" -G Ninja -DPELOTUNE_WERROR=ON "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; echo "=== $name: configure FAILED"; status=1; failed=$((failed + 1)); return
  fi
  if ! cmake --build "$dir" -j "$jobs"; then
    echo "=== $name: build FAILED"; status=1; failed=$((failed + 1)); return
  fi
  echo "=== $name: tests"
  local log="$dir.ctest.log"
  "${xvfb[@]}" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "${ctest_args[@]}" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    passed=$((passed + total - bad)); failed=$((failed + bad))
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
  fi
  [ "$rc" -ne 0 ] && status=1
}

# check NAME COMMAND...: one check of the package, counted with the tests.
check() {
  local name=$1; shift
  if "$@"; then
    echo "    ok: $name"; passed=$((passed + 1))
  else
    echo "    FAILED: $name"; failed=$((failed + 1)); status=1
  fi
}

# The files the package must hold, under a root folder (an unpacked package, or / once installed).
package_files() {
  local root=$1 f size
  local files=(
    usr/bin/pelotune
    usr/share/applications/com.drivana.Pelotune.desktop
    usr/share/metainfo/com.drivana.Pelotune.metainfo.xml
    usr/lib/udev/rules.d/60-pelotune-ant.rules
    usr/share/man/man1/pelotune.1.gz
    usr/share/doc/pelotune/copyright
    usr/share/doc/pelotune/changelog.gz
  )
  for size in 16 22 24 32 48 64 128 256; do
    files+=("usr/share/icons/hicolor/${size}x${size}/apps/com.drivana.Pelotune.png")
  done
  for f in "${files[@]}"; do
    echo "$root/$f"
  done
}

all_present() {
  local f missing=0
  while read -r f; do
    [ -e "$f" ] || { echo "    missing: $f"; missing=1; }
  done < <(package_files "$1")
  return $missing
}

none_present() {
  local f left=0
  while read -r f; do
    [ -e "$f" ] && { echo "    left behind: $f"; left=1; }
  done < <(package_files "$1")
  return $left
}

# The program run over a shell with no display at all, as over SSH.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

# refuses PROGRAM ARGUMENT ERROR: the program refuses the argument with exit status 1, the error and
# the usage.
refuses() {
  local program=$1 argument=$2 error=$3 out rc
  out=$("${no_display[@]}" "$program" "$argument" 2>&1)
  rc=$?
  [ "$rc" -eq 1 ] && grep -qF "$error" <<<"$out" && grep -q '^Usage: ' <<<"$out" ||
    { echo "    $argument: exit status $rc, said: $out"; return 1; }
}

# The program answers --version with the build's version and --help with its usage, and refuses an
# unknown option and an argument; none of them needs a display.
answers_options() {
  local program=$1 version=$2 out
  out=$("${no_display[@]}" "$program" --version) || return 1
  [ "$out" = "Pelotune $version" ] || { echo "    --version said: $out"; return 1; }
  out=$("${no_display[@]}" "$program" --help) || return 1
  grep -q '^Usage: .*pelotune \[options\]' <<<"$out" || { echo "    --help said: $out"; return 1; }
  refuses "$program" --no-such-option "Unknown option 'no-such-option'." &&
    refuses "$program" extra-argument "Unexpected argument 'extra-argument'."
}

# says_in_one_line TEXT COMMAND...: the command exits with status 1 after one line that holds TEXT.
says_in_one_line() {
  local text=$1 out rc
  shift
  out=$("$@" 2>&1)
  rc=$?
  [ "$rc" -eq 1 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -qF "$text" <<<"$out" ||
    { echo "    exit status $rc, said: $out"; return 1; }
}

# Started without a display, the program says in one line that it needs one and exits with status 1.
needs_display() {
  says_in_one_line 'needs a graphical display' "${no_display[@]}" "$1"
}

# A display number that no X server holds on this computer: neither its socket nor its lock file is
# there.
absent_display() {
  local number=77
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
  done
  echo ":$number"
}

# Given a display that does not open, by DISPLAY or by -display, the program names it in one line and
# exits with status 1; so too with only a Wayland display, which it cannot show its window on.
names_unopened_display() {
  local program=$1 how=$2 display
  display=$(absent_display)
  case $how in
    DISPLAY) says_in_one_line "cannot open the X11 display \"$display\"" \
      "${no_display[@]}" DISPLAY="$display" "$program" ;;
    -display) says_in_one_line "cannot open the X11 display \"$display\"" \
      "${no_display[@]}" "$program" -display "$display" ;;
    WAYLAND_DISPLAY) says_in_one_line 'the Wayland display "wayland-77" alone cannot show its window' \
      "${no_display[@]}" WAYLAND_DISPLAY=wayland-77 "$program" ;;
  esac
}

# Asked for Wayland, which the package brings no platform for, in a Wayland session without an X
# display: the program says in one line that it cannot use it and exits with status 1 (with an X
# display it opens its window there: the command line's tests show it).
refuses_missing_wayland() {
  if compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland*" >/dev/null; then
    echo "    Qt's Wayland platform is installed on this computer: nothing to check"
    return 0
  fi
  says_in_one_line 'cannot use the Qt platform "wayland" (from QT_QPA_PLATFORM): it is not installed here' \
    "${no_display[@]}" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-77 "$1"
}

# The program is built as Debian builds its packages: a position-independent executable, its
# relocations bound at start-up and then read-only, the stack protector and fortified C library calls.
hardened() {
  local program=$1 dynamic symbols missing=()
  dynamic=$(readelf -d "$program") && symbols=$(readelf --dyn-syms -W "$program") || return 1
  readelf -h "$program" | grep -q 'Type: *DYN' && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || missing+=(PIE)
  grep -q 'BIND_NOW' <<<"$dynamic" || missing+=(BIND_NOW)
  readelf -lW "$program" | grep -q 'GNU_RELRO' || missing+=(RELRO)
  grep -q ' __stack_chk_fail@' <<<"$symbols" || missing+=(__stack_chk_fail)
  grep -qE ' __[a-z0-9_]+_chk@' <<<"$symbols" || missing+=("fortified calls (*_chk)")
  [ ${#missing[@]} -eq 0 ] || { echo "    missing: ${missing[*]}"; return 1; }
}

lintian_clean() {
  # Errors fail; the warnings and notes that remain are shown, and kept for the hardening check.
  lintian --fail-on error --display-info "$1" | tee "$2"
  return "${PIPESTATUS[0]}"
}

no_hardening_tag() {
  [ -f "$1" ] && ! grep ': hardening-' "$1"
}

# The AppStream data names the sticks that the udev rule grants, and releases the build's version.
sticks_agree() {
  local rule=$1 metainfo=$2 version=$3 granted named
  granted=$(sed -n 's/.*ATTRS{idVendor}=="\([0-9a-f]*\)".*ATTRS{idProduct}=="\([0-9a-f]*\)".*/\1:\2/p' "$rule" | sort)
  named=$(sed -n 's|.*<modalias>usb:v\([0-9A-F]*\)p\([0-9A-F]*\)d\*</modalias>.*|\1:\2|p' "$metainfo" |
    tr 'A-F' 'a-f' | sort)
  [ -n "$granted" ] && [ "$granted" = "$named" ] ||
    { echo "    udev rule: $(echo $granted); AppStream: $(echo $named)"; return 1; }
  grep -q "<release version=\"$version\"" "$metainfo" || { echo "    no release $version"; return 1; }
}

make_package() {
  local build=$1 dir=$2 deb=$3
  cpack --config "$build/CPackConfig.cmake" -B "$dir" >"$dir/cpack.log" 2>&1 && [ -f "$deb" ] ||
    { cat "$dir/cpack.log"; return 1; }
}

unpacks_whole() {
  dpkg-deb -x "$1" "$2" && all_present "$2"
}

on_path() {
  [ "$(command -v pelotune)" = /usr/bin/pelotune ] || { echo "    pelotune is not /usr/bin/pelotune"; return 1; }
  answers_options pelotune "$1"
}

# check_package BUILD_DIR: makes the Debian package from an optimised build and checks it.
check_package() {
  local build=$1 dir=build/package
  echo "=== package: from $build"
  rm -rf "$dir"; mkdir -p "$dir"
  local version arch deb name
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null)
  arch=$(dpkg --print-architecture)
  name="pelotune_${version}_${arch}.deb"
  deb="$(pwd)/$dir/$name"
  check "$name is made" make_package "$build" "$dir" "$deb"
  [ -f "$deb" ] || return
  dpkg-deb -I "$deb"
  check "lintian reports no error" lintian_clean "$deb" "$dir/lintian.log"
  check "lintian shows no hardening tag" no_hardening_tag "$dir/lintian.log"
  local unpacked="$dir/unpacked"
  check "unpacked, it holds the program, menu entry, icons, AppStream data and udev rule" \
    unpacks_whole "$deb" "$unpacked"
  check "desktop-file-validate" \
    desktop-file-validate "$unpacked/usr/share/applications/com.drivana.Pelotune.desktop"
  check "appstreamcli validate" \
    appstreamcli validate --no-net "$unpacked/usr/share/metainfo/com.drivana.Pelotune.metainfo.xml"
  check "the AppStream data names the sticks the udev rule grants and releases $version" \
    sticks_agree "$unpacked/usr/lib/udev/rules.d/60-pelotune-ant.rules" \
    "$unpacked/usr/share/metainfo/com.drivana.Pelotune.metainfo.xml" "$version"
  check "without a display, the unpacked program answers --version and --help, refuses an unknown option and an argument" \
    answers_options "$unpacked/usr/bin/pelotune" "$version"
  check "started without a display, the unpacked program says so in one line and exits 1" \
    needs_display "$unpacked/usr/bin/pelotune"
  check "with DISPLAY naming a display that does not exist, the unpacked program names it in one line and exits 1" \
    names_unopened_display "$unpacked/usr/bin/pelotune" DISPLAY
  check "with -display naming a display that does not exist, the unpacked program names it in one line and exits 1" \
    names_unopened_display "$unpacked/usr/bin/pelotune" -display
  check "with only a Wayland display, the unpacked program says in one line that it cannot use it and exits 1" \
    names_unopened_display "$unpacked/usr/bin/pelotune" WAYLAND_DISPLAY
  check "asked for Wayland without an X display, the unpacked program says in one line that it cannot use it and exits 1" \
    refuses_missing_wayland "$unpacked/usr/bin/pelotune"
  check "the unpacked program is hardened: PIE, BIND_NOW, RELRO, stack protector, fortified calls" \
    hardened "$unpacked/usr/bin/pelotune"

  # Only on a throwaway machine: a person's run never installs into their system.
  [ "${CI:-}" = true ] || return
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  check "apt-get install ./$name" $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
  check "pelotune is on the PATH and answers" on_path "$version"
  check "the desktop entry, icons and udev rule are where the system looks" all_present ""
  check "apt-get remove pelotune" $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pelotune
  check "the removal takes them away" none_present ""
}

mkdir -p build
echo "=== OpenGL under Xvfb"
if ! "${xvfb[@]}" glxinfo -B; then
  echo "=== no OpenGL context under Xvfb: the gl tests cannot run"
fi
run_suite gcc -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DPELOTUNE_BENCH=ON
check_package build/gcc
run_suite asan -- -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPELOTUNE_SANITIZE=address,undefined -DPELOTUNE_FUZZ=ON
run_suite tsan -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPELOTUNE_SANITIZE=thread

echo
echo "tests: $passed passed, $failed failed"
exit $status
