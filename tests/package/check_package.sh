#!/usr/bin/env bash
# Builds the Debian package from this build tree and checks what it declares and carries, and
# that the desktop entry and the AppStream file pass their validators.
# Usage: check_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"; build="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$src/data/tabulyx.desktop" || fail "desktop entry"
grep -q '^Exec=tabulyx %F$' "$src/data/tabulyx.desktop" || fail "desktop entry must pass %F"
grep -q 'application/vnd.ms-excel' "$src/data/tabulyx.desktop" || fail "desktop entry lacks .xls type"
appstreamcli validate --no-net "$src/data/org.tabulyx.Tabulyx.metainfo.xml" || fail "metainfo"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack"
deb="$(ls "$out"/tabulyx_*.deb)"
info="$(dpkg-deb --info "$deb")"
contents="$(dpkg-deb --contents "$deb" | awk '{print $6}')"
echo "$info" | grep -q '^ Depends:.*libqt6widgets6' || fail "library dependencies not computed"
echo "$info" | grep -q '^ Depends:.*qt6-translations-l10n' || fail "Qt translations not declared"
echo "$info" | grep -q '^ Recommends:.*fonts-noto-cjk' || fail "CJK font not recommended"
for f in ./usr/bin/tabulyx ./usr/bin/tabulyx-cli \
         ./usr/share/applications/tabulyx.desktop \
         ./usr/share/metainfo/org.tabulyx.Tabulyx.metainfo.xml \
         ./usr/share/icons/hicolor/48x48/apps/tabulyx.png \
         ./usr/share/icons/hicolor/256x256/apps/tabulyx.png \
         ./usr/share/bash-completion/completions/tabulyx-cli \
         ./usr/share/man/man1/tabulyx.1 ./usr/share/man/man1/tabulyx-cli.1; do
  echo "$contents" | grep -qx -- "$f" || fail "package lacks $f"
done
echo "package ok: $(basename "$deb")"
