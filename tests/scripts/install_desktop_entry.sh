#!/usr/bin/env bash
# `cmake --install` puts the program and a desktop entry that registers it for mervalo:// links,
# with the program named by the prefix chosen at install time.
set -euo pipefail
prefix=$(mktemp -d /tmp/mervalo-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install_desktop_entry: $*" >&2
  exit 1
}
cmake --install "$MERVALO_BUILD_DIR" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/mervalo.desktop"
[ -x "$prefix/bin/mervalo" ] || fail "the program was not installed"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'MimeType=x-scheme-handler/mervalo;' "$entry" || fail "the entry does not claim the mervalo scheme"
grep -qx "Exec=\"$prefix/bin/mervalo\" %u" "$entry" || fail "the entry does not hand the link to the installed program"
[ -f "$prefix/share/icons/hicolor/128x128/apps/mervalo.png" ] || fail "no icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the entry is not a valid desktop entry"
fi
echo "install_desktop_entry: the desktop entry registers the scheme"
