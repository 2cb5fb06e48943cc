#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user of the
# installed library gets: the files, the SONAME and exported names, the
# installed tools, and the minimal C host (examples/minimal_host.c) built
# against the prefix through find_package(wmfilter) and through pkg-config,
# each reading a sample. Every check either passes or fails the test.
set -euo pipefail
host_flags=""

while [ $# -gt 0 ]; do
  if [[ $1 == --c-flags=* ]]; then
    host_flags=${1#--c-flags=}
    shift
    continue
  fi
  [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
  case "$1" in
    --build) build=$2 ;;
    --source) source=$2 ;;
    --libdir) libdir=$2 ;;
    --bindir) bindir=$2 ;;
    --includedir) includedir=$2 ;;
    --wmview) wmview=$2 ;;
    --c-compiler) cc=$2 ;;
    --generator) generator=$2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# The prefix is the whole destination.
unset DESTDIR
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

step "cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }

step "installed files"
for f in "$includedir/wmfilter/wmfilter.h" "$libdir/libwmfilter.so" "$libdir/libwmfilter.so.1" \
         "$libdir/cmake/wmfilter/wmfilterConfig.cmake" "$libdir/cmake/wmfilter/wmfilterConfigVersion.cmake" \
         "$libdir/cmake/wmfilter/wmfilterTargets.cmake" "$libdir/pkgconfig/wmfilter.pc" "$bindir/wmwrite"; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# Manual pages and completions where man, bash-completion and zsh look.
for f in share/man/man1/wmwrite.1 share/bash-completion/completions/wmwrite share/doc/wmfilter/LICENSE; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
if [ "$wmview" = ON ]; then
  [ -x "$prefix/$bindir/wmview" ] || fail "$bindir/wmview is not installed"
  for f in share/man/man1/wmview.1 share/bash-completion/completions/wmview share/zsh/site-functions/_wmview; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
  done
  [ -f "$prefix/share/wmview/wmview-document.schema.json" ] || fail "the schema of wmview -f json is not installed"
fi
if command -v groff > /dev/null; then
  for page in "$prefix"/share/man/man1/*.1; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  done
fi
grep -q '^License: Apache-2.0$' "$prefix/$libdir/pkgconfig/wmfilter.pc" || fail "wmfilter.pc names no license"
grep -q 'SPDX-License-Identifier: Apache-2.0' "$prefix/$libdir/cmake/wmfilter/wmfilterConfig.cmake" ||
  fail "the CMake package names no license"

step "SONAME and exported names"
lib=$(readlink -f "$prefix/$libdir/libwmfilter.so")
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
[ "$soname" = libwmfilter.so.1 ] || fail "SONAME is '$soname', not libwmfilter.so.1"
nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | grep -v '^WMFILTER_' | sort -u >"$tmp/exports"
sort -u "$source/tests/expected_exports.txt" >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/exports" || fail "the installed library exports other names"

step "the guides under share/doc/wmfilter, and what names them"
docdir=$prefix/share/doc/wmfilter
for f in wmview.md wmwrite.md writing-a-host.md; do
  [ -f "$docdir/$f" ] || fail "share/doc/wmfilter/$f is not installed"
done
# Every link between the installed guides, and to their pictures, resolves.
for page in "$docdir"/*.md; do
  { grep -o '](\([^)#]*\)' "$page" || true; } | sed 's/^](//' | { grep -v -e '^[a-z]*:' -e '^\.\./' -e '^$' || true; } |
    while read -r target; do
      [ -e "$docdir/$target" ] || fail "$(basename "$page") links to $target, which is not installed"
    done
done
"$prefix/$bindir/wmwrite" --help >"$tmp/help.out"
grep -qF "$docdir/wmwrite.md" "$tmp/help.out" || fail "wmwrite --help does not name $docdir/wmwrite.md: $(tail -n 1 "$tmp/help.out")"

step "installed wmwrite regenerates a sample"
"$prefix/$bindir/wmwrite" "$source/samples/table.wmt" -o "$tmp/table.wm"
cmp "$tmp/table.wm" "$source/samples/table.wm" || fail "installed wmwrite wrote another table.wm"

if [ "$wmview" = ON ]; then
  step "installed wmview finds the installed filter"
  "$prefix/$bindir/wmview" identify "$source/samples/letter.wm" >"$tmp/identify.out" \
    || { cat "$tmp/identify.out"; fail "installed wmview identify"; }
  "$prefix/$bindir/wmview" info >"$tmp/info.out" || { cat "$tmp/info.out"; fail "installed wmview info"; }
  grep -qF "$prefix/" "$tmp/info.out" || fail "installed wmview loads a filter outside the prefix: $(head -n 1 "$tmp/info.out")"

  # No build path is compiled into an installed wmview: moved, it loads the
  # library of its new place; alone, it finds none unless the loader does.
  step "a moved wmview loads its own filter, never the build tree's"
  mv "$prefix" "$tmp/moved"
  "$tmp/moved/$bindir/wmview" info >"$tmp/info.out" || { cat "$tmp/info.out"; fail "moved wmview info"; }
  grep -qF "filter: $tmp/moved/" "$tmp/info.out" || fail "moved wmview loads $(head -n 1 "$tmp/info.out")"
  mkdir "$tmp/alone"
  cp "$tmp/moved/$bindir/wmview" "$tmp/alone/wmview"
  # Unless the loader itself knows a libwmfilter.so.1 (an install on this
  # machine, or LD_LIBRARY_PATH), none is found.
  loader_knows=$(/sbin/ldconfig -p 2>/dev/null | grep -c 'libwmfilter\.so\.1 ' || true)
  IFS=: read -r -a ld_dirs <<<"${LD_LIBRARY_PATH:-}"
  for d in "${ld_dirs[@]}"; do
    [ -n "$d" ] && [ -e "$d/libwmfilter.so.1" ] && loader_knows=1
  done
  if [ "$loader_knows" = 0 ]; then
    if (cd "$tmp/alone" && ./wmview info) >"$tmp/info.out" 2>&1; then
      fail "wmview with no library beside it loads $(head -n 1 "$tmp/info.out")"
    fi
    grep -q "not found beside wmview, in ../lib or on the loader's path" "$tmp/info.out" ||
      fail "wmview with no library beside it said: $(cat "$tmp/info.out")"
  fi
  LD_LIBRARY_PATH="$tmp/moved/$libdir" "$tmp/alone/wmview" info >"$tmp/info.out" ||
    { cat "$tmp/info.out"; fail "wmview on the loader's path"; }
  grep -qxF "filter: $tmp/moved/$libdir/libwmfilter.so.1" <(head -n 1 "$tmp/info.out") ||
    fail "wmview on the loader's path loads $(head -n 1 "$tmp/info.out")"
  # The OpenDocument renderer is a module of its own, found from where
  # wmview stands; a wmview without it says so and writes nothing.
  if [ -e "$tmp/moved/$libdir/wmfilter/libwmview-odf.so" ]; then
    step "a moved wmview finds its OpenDocument module; one without it refuses -f odt"
    "$tmp/moved/$bindir/wmview" -f odt -o "$tmp/moved.odt" "$source/samples/letter.wm" ||
      fail "moved wmview -f odt"
    [ -s "$tmp/moved.odt" ] || fail "moved wmview -f odt wrote nothing"
    if LD_LIBRARY_PATH="$tmp/moved/$libdir" "$tmp/alone/wmview" -f odt -o "$tmp/alone.odt" \
        "$source/samples/letter.wm" 2>"$tmp/alone.err"; then
      fail "wmview with no OpenDocument module beside it wrote -f odt"
    fi
    grep -q "no OpenDocument support here (its module libwmview-odf.so was not found" "$tmp/alone.err" ||
      fail "wmview with no OpenDocument module said: $(cat "$tmp/alone.err")"
    [ ! -e "$tmp/alone.odt" ] || fail "a refused -f odt left a file"
  fi
  mv "$tmp/moved" "$prefix"
fi

# What the minimal host prints for the letter: its first and last lines.
expect_letter() {
  local out=$1 what=$2
  head -n 1 "$out" | grep -qx 'Harbour Lane Printing Works' || fail "$what: first line is '$(head -n 1 "$out")'"
  tail -n 1 "$out" | grep -qx 'Works Manager' || fail "$what: last line is '$(tail -n 1 "$out")'"
  [ "$(wc -l <"$out")" -ge 10 ] || fail "$what: only $(wc -l <"$out") lines"
}

step "host built with find_package(wmfilter)"
cmake -S "$source/examples" -B "$tmp/cmake-host" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror $host_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$host_flags" >"$tmp/cmake-host.log" \
  || { cat "$tmp/cmake-host.log"; fail "configuring examples/ against the prefix"; }
cmake --build "$tmp/cmake-host" >>"$tmp/cmake-host.log" || { cat "$tmp/cmake-host.log"; fail "building examples/"; }
"$tmp/cmake-host/minimal_host" "$source/samples/letter.wm" >"$tmp/cmake-host.out"
expect_letter "$tmp/cmake-host.out" "find_package host"

step "host built with pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pkg-config --exists wmfilter || fail "pkg-config does not find wmfilter"
[ "$(pkg-config --modversion wmfilter)" = "$(sed -n 's/^Version: //p' "$prefix/$libdir/pkgconfig/wmfilter.pc")" ] \
  || fail "pkg-config --modversion"
pc_libdir=$(pkg-config --variable=libdir wmfilter)
[ "$(readlink -f "$pc_libdir")" = "$(readlink -f "$prefix/$libdir")" ] || fail "wmfilter.pc's libdir is $pc_libdir"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $host_flags $(pkg-config --cflags wmfilter) \
  "$source/examples/minimal_host.c" -o "$tmp/pc-host" $(pkg-config --libs wmfilter) -Wl,-rpath,"$pc_libdir" \
  || fail "building minimal_host.c with pkg-config's flags"
"$tmp/pc-host" "$source/samples/letter.wm" >"$tmp/pc-host.out"
expect_letter "$tmp/pc-host.out" "pkg-config host"
cmp "$tmp/cmake-host.out" "$tmp/pc-host.out" || fail "the two hosts print different text"

step "a file that is not a document"
printf 'plain text\n' >"$tmp/plain.txt"
if "$tmp/pc-host" "$tmp/plain.txt" 2>"$tmp/plain.err"; then fail "minimal_host accepted a text file"; fi
grep -q 'not a WordMARC document' "$tmp/plain.err" || fail "minimal_host said: $(cat "$tmp/plain.err")"

echo "install test passed"
