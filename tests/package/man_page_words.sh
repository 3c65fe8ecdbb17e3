#!/usr/bin/env bash
# The man page, as a reader sees it, holds no word glued together from two: every word of the
# rendered text must be a word that the page's source spells. A font macro whose arguments
# meet without a space glues them (`.IR BBS\-DIR ): records of` shows "BBS-DIR):recordsof"),
# which the lint does not see, since it is valid mark-up; a deliberate join is written with a
# visible separator instead. Rendered by groff, as man(1) does, and by mandoc, with no
# hyphenation, lines too wide to break a word, and no bold or underline.
# Usage: man_page_words.sh PAGE
set -uo pipefail
page=$1
export LC_ALL=C.UTF-8

for tool in groff mandoc perl; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/test installs it)"
    exit 1
  fi
done

# The words of the source: its text and macro arguments, without comments, macro names and
# escapes. A font change or a glyph counts as a break between words, so text glued by an
# inline \f escape is found too; only the zero-width \& joins what stands on either side.
source_words=$(perl -ne '
  next if /^[.\x27]\s*\\"/;
  s/\\".*//;
  s/^[.\x27]\s*[A-Za-z]+//;
  s/\\&//g;
  s/\\(f(\[[^]]*\]|\(..|.)|\(..|\[[^]]*\]|\*(\(..|\[[^]]*\]|.)|.)/ /g;
  print' "$page" | grep -oE '[[:alnum:]]+' | sort -u)

status=0
Render() {
  case $1 in
    groff) groff -man -Tutf8 -rHY=0 -rLL=200n -P-cbou -ww "$page" ;;
    mandoc) mandoc -man -T utf8 -O width=200 "$page" | sed 's/.\x08//g' ;;
  esac
}
for renderer in groff mandoc; do
  if ! rendered=$(Render "$renderer") || [ -z "$rendered" ]; then
    echo "FAIL: $renderer rendered nothing of $page"
    status=1
    continue
  fi
  glued=$(grep -oE '[[:alnum:]]+' <<<"$rendered" | sort -u | comm -23 - <(echo "$source_words"))
  if [ -n "$glued" ]; then
    echo "FAIL: $renderer renders words that $page never spells (glued together?):"
    while read -r word; do
      grep -nwF -- "$word" <<<"$rendered" | sed "s/^/  $word: /"
    done <<<"$glued"
    status=1
  else
    echo "clean: $renderer: every rendered word stands in $page"
  fi
done
exit "$status"
