#!/usr/bin/env bash
# Recoll, git and less configured as docs/recoll-git-less.md says (its
# commands, run as written, in homes of their own), over wmview and wmwrite
# installed under PREFIX: recollq finds a word that stands only in one .wm
# file, of type application/x-wordmarc; git diff shows the words changed
# between two revisions of a document; less shows a document as its text,
# through the LESSOPEN line and through Debian's lesspipe.
#   recoll_git_less.sh PREFIX WORK
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PREFIX WORK" >&2; exit 2; }
prefix=$(realpath "$1")
work=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
doc="$top/docs/recoll-git-less.md"
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
export PATH="$prefix/bin:$PATH"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# doc_block HEADING [N]: the Nth ```sh block under "## HEADING", with the
# installed share/wmfilter put in place of /usr's.
doc_block() {
  awk -v heading="## $1" -v want="${2:-1}" '
    /^## / { inside = ($0 == heading) }
    inside && /^```sh$/ { n++; if (n == want) { show = 1; next } }
    show && /^```$/ { exit }
    show { print }' "$doc" | sed "s|/usr/share/wmfilter|$prefix/share/wmfilter|g"
}
# run_block HOME DIR HEADING [N]: that block, run in DIR with HOME as home.
run_block() {
  local home=$1 dir=$2 block
  block=$(doc_block "$3" "${4:-1}")
  [ -n "$block" ] || { fail "docs/recoll-git-less.md has no block under '## $3'"; return 1; }
  (cd "$dir" && HOME="$home" bash -euo pipefail -c "$block")
}
# document FILE TEXT: a one-paragraph WordMARC document.
document() {
  printf '%s{par}\n' "$2" >"$work/markup.wmt"
  wmwrite "$work/markup.wmt" -o "$1"
}

echo "== Recoll"
home="$work/recoll-home"
docs="$work/recoll-docs"
mkdir -p "$home" "$docs"
document "$docs/order.wm" "The quillfeather order leaves on Friday."
document "$docs/minutes.wm" "Minutes of the meeting about the order."
printf 'A plain note about marigold seed.\n' >"$docs/note.txt"
# Plain text named .wm: wmview refuses it, so its words are not indexed.
printf 'saffronwood\n' >"$docs/fake.wm"
if run_block "$home" "$work" Recoll; then
  printf 'topdirs = %s\nnoaspell = 1\n' "$docs" >>"$home/.recoll/recoll.conf"
  HOME="$home" timeout 300 recollindex >"$work/recollindex.log" 2>&1 ||
    { cat "$work/recollindex.log" >&2; fail "recollindex failed"; }
  # recollq's result lines: TYPE [URL] [TITLE] SIZE bytes.
  found() { HOME="$home" timeout 60 recollq "$1" 2>/dev/null | awk -F'\t' '/^[a-z]+\/[^\t]*\t\[/ { print $1 " " $2 }'; }
  got=$(found quillfeather)
  [ "$got" = "application/x-wordmarc [file://$docs/order.wm]" ] ||
    fail "recollq quillfeather found '$got', not order.wm as application/x-wordmarc"
  got=$(found order | sort)
  [ "$(wc -l <<<"$got")" -eq 2 ] || fail "recollq order found '$got', not the two documents"
  got=$(found marigold)
  [ "$got" = "text/plain [file://$docs/note.txt]" ] || fail "recollq marigold found '$got'"
  got=$(found saffronwood)
  [ -z "$got" ] || fail "recollq found the words of a plain file named .wm: '$got'"
fi

echo "== git"
home="$work/git-home"
repo="$work/repo"
mkdir -p "$home" "$repo"
git init -q "$repo"
HOME="$home" git config --global user.name "Test"
HOME="$home" git config --global user.email "test@wmfilter.invalid"
if run_block "$home" "$repo" git; then
  document "$repo/report.wm" "The delivery is due on Monday at the quay."
  document "$repo/-dash.wm" "A name that begins with a dash."
  (cd "$repo" && HOME="$home" git add -A && HOME="$home" git commit -qm first)
  document "$repo/report.wm" "The delivery is due on Thursday at the quay."
  (cd "$repo" && HOME="$home" git commit -qam second)
  gitin() { (cd "$repo" && HOME="$home" timeout 60 git "$@"); }
  diff=$(gitin diff HEAD~1 HEAD -- report.wm)
  grep -q '^-.*Monday' <<<"$diff" && grep -q '^+.*Thursday' <<<"$diff" ||
    { echo "$diff" >&2; fail "git diff does not show Monday changed to Thursday"; }
  gitin diff --word-diff HEAD~1 HEAD -- report.wm | grep -qF '[-Monday-]{+Thursday+}' ||
    fail "git diff --word-diff does not show the changed word"
  gitin log -p -1 -- report.wm | grep -q '^+.*Thursday' || fail "git log -p does not show the text"
  gitin diff --no-textconv HEAD~1 HEAD -- report.wm | grep -q '^Binary files' ||
    fail "without the driver, git diff does not call the document binary (so the test shows nothing)"
  # A change in the work tree, to a file whose name begins with a dash.
  document "$repo/-dash.wm" "A name that begins with a hyphen."
  gitin diff -- -dash.wm | grep -q '^+.*hyphen' || fail "git diff of -dash.wm in the work tree"
fi

echo "== less"
home="$work/less-home"
files="$work/less-files"
mkdir -p "$home" "$files"
document "$files/order.wm" "The quillfeather order leaves on Friday."
# shellcheck disable=SC2016 # the name holds a command on purpose: it must never run
odd='odd name; $(touch pwned) `touch pwned`.wm'
cp "$files/order.wm" "$files/$odd"
printf 'plain text, shown as it is\n' >"$files/note.txt"
printf 'plain text named .wm\n' >"$files/fake.wm"
# shows LESSOPEN FILE WANT: less (writing to a pipe, as it does to a
# terminal) shows FILE as WANT.
shows() {
  local got
  got=$(cd "$files" && HOME="$home" LESSOPEN="$1" timeout 60 less -- "$2" 2>&1) || true
  grep -qF -- "$3" <<<"$got" || fail "less with LESSOPEN='$1' shows $2 as '$got', not '$3'"
}
line=$(doc_block less 1 | sed -n "s/^export LESSOPEN='\(.*\)'$/\1/p")
[ -n "$line" ] || fail "docs/recoll-git-less.md's less block has no LESSOPEN line"
if [ -n "$line" ]; then
  shows "$line" order.wm "The quillfeather order leaves on Friday."
  shows "$line" "$odd" "The quillfeather order leaves on Friday."
  shows "$line" note.txt "plain text, shown as it is"
  shows "$line" fake.wm "plain text named .wm"
  [ ! -e "$files/pwned" ] || fail "a file's name ran as a command through LESSOPEN"
fi
if run_block "$home" "$files" less 2; then
  lesspipe=$(HOME="$home" SHELL=/bin/sh lesspipe | sed -n 's/^export LESSOPEN="\(.*\)";$/\1/p')
  [ -n "$lesspipe" ] || fail "lesspipe gave no LESSOPEN line"
  shows "$lesspipe" order.wm "The quillfeather order leaves on Friday."
  shows "$lesspipe" note.txt "plain text, shown as it is"
  shows "$lesspipe" fake.wm "plain text named .wm"
fi

[ $status -eq 0 ] && echo "recoll, git and less: all as documented"
exit $status
