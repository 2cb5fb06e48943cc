# Sourced by the Python stages.

# python_tree DIR: a tree in DIR whose python/ is a copy of this tree's and
# whose other entries link to this tree's: pip builds a package in its own
# folder, so that a build there leaves the clone as it was, and two builds
# side by side do not meet. Prints DIR/python, for pip install.
python_tree() {
  local dir=$1 entry
  rm -rf "$dir"
  mkdir -p "$dir"
  for entry in "$PWD"/*; do
    [ "$(basename "$entry")" = python ] || ln -s "$entry" "$dir/"
  done
  cp -r python "$dir/python"
  rm -rf "$dir/python/build" "$dir"/python/src/*.egg-info
  echo "$dir/python"
}
