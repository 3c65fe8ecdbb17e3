# The demo BBS of scripts/run: a configuration record, a message base list of five bases (four
# Squish, one of another format) and their last-read files, one of them missing.
# Sourced by scripts/run; written with printf and dd only, so it needs nothing but coreutils.

# Writes the counted string $3 (length byte, then the characters) into file $1 at offset $2.
PutCounted() {
  { printf "\\$(printf '%03o' "${#3}")"; printf '%s' "$3"; } |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

PutByte() {
  printf "\\$(printf '%03o' "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Appends a 290-byte base record: file-name stem, directory, format (0: not Squish).
AppendBase() {
  local list=$1 stem=$2 directory=$3 format=$4 record
  record=$(mktemp)
  head -c 290 /dev/zero >"$record"
  PutCounted "$record" 56 "$stem"
  PutCounted "$record" 66 "$directory"
  PutByte "$record" 107 "$format"
  cat "$record" >>"$list"
  rm -f "$record"
}

# Writes last-read entries (each a 32-bit message number, little-endian) to file $1.
WriteLastReads() {
  local file=$1 number
  shift
  : >"$file"
  for number in "$@"; do
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((number & 255)) $((number >> 8 & 255)) \
      $((number >> 16 & 255)) $((number >> 24 & 255)))" >>"$file"
  done
}

MakeDemoBbs() {
  local bbs=$1
  mkdir -p "$bbs/data" "$bbs/msgs"
  head -c 1860 /dev/zero >"$bbs/tarvix.dat"
  PutCounted "$bbs/tarvix.dat" 84 "data/"
  : >"$bbs/data/mbases.dat"
  AppendBase "$bbs/data/mbases.dat" general msgs/ 1
  AppendBase "$bbs/data/mbases.dat" netmail msgs/ 0
  AppendBase "$bbs/data/mbases.dat" sysop msgs/ 1
  AppendBase "$bbs/data/mbases.dat" offtopic msgs/ 2
  AppendBase "$bbs/data/mbases.dat" files msgs/ 1
  WriteLastReads "$bbs/msgs/general.sql" 0 120 87 342 15
  WriteLastReads "$bbs/msgs/netmail.sql" 11 22 33
  WriteLastReads "$bbs/msgs/sysop.sql" 7 9 12
  WriteLastReads "$bbs/msgs/files.sql" 64
  # offtopic.sql is missing on purpose: such a base is skipped.
}

# Why a demo base's last-read file stays as it is: a note for the listing of scripts/run.
DemoNote() {
  case $1 in
    netmail) echo "(not Squish)" ;;
    files) echo "(one entry)" ;;
  esac
}

# One line per demo file: "name|entries", "(missing)" for a file that is not there.
ShowDemoLastReads() {
  local bbs=$1 name entries
  for name in general netmail sysop offtopic files; do
    if [ -f "$bbs/msgs/$name.sql" ]; then
      entries=$(od -An -v -t u4 "$bbs/msgs/$name.sql" | xargs)
      printf '%s|%s\n' "msgs/$name.sql" "${entries:-(empty)}"
    else
      printf '%s|%s\n' "msgs/$name.sql" "(missing)"
    fi
  done
}
