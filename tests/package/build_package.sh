# Sourced by the package tests: the release build that a package is made from.
#
# BuildPackage BUILD-DIR [CMAKE-ARGUMENT...] configures BUILD-DIR as a Release build of the
# product alone, builds it, makes its .deb with cpack and prints the package's path. It is
# quiet unless a step fails; then it shows that build's log and returns 1.
# The caller sets source_dir, cmake and cpack.
BuildPackage() {
  local build=$1
  shift
  mkdir -p "$(dirname "$build")"
  rm -f "$build"/*.deb
  if ! { "$cmake" -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DBUILD_TESTING=OFF "$@" &&
           "$cmake" --build "$build" && (cd "$build" && "$cpack" -G DEB); } >"$build.log" 2>&1; then
    cat "$build.log" >&2
    return 1
  fi
  echo "$build"/*.deb
}
