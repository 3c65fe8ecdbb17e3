#!/usr/bin/env bash
# Writes the fuzzer's seed corpus into tests/fuzz/corpus/: a few small inputs, each a
# configuration record (1860 bytes) followed by base records (290 bytes each), the way the
# fuzz target cuts its input. Run by hand when the seeds should change:
#   tests/fuzz/make-corpus.sh
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$out"

# put FILE OFFSET BYTES: writes BYTES (printf escapes) at OFFSET of FILE, in place.
put() {
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# counted FILE OFFSET LENGTH TEXT: a length byte, then the characters.
counted() {
  put "$1" "$2" "$(printf '\\x%02x' "$3")"
  put "$1" $(($2 + 1)) "$4"
}
# zeros FILE SIZE: a fresh file of SIZE zero bytes.
zeros() {
  head -c "$2" /dev/zero >"$1"
}
repeat() {  # repeat CHARACTER COUNT
  printf "%$2s" '' | tr ' ' "$1"
}
config=0 base1=1860 base2=2150 base3=2440

# An ordinary BBS: data path with its separator, one Squish base, one of another format.
file=$out/ordinary
zeros "$file" 2440
counted "$file" $((config + 84)) 10 '/bbs/data/'
counted "$file" $((base1 + 56)) 7 'general'
counted "$file" $((base1 + 66)) 10 '/bbs/msgs/'
put "$file" $((base1 + 107)) '\x01'
counted "$file" $((base2 + 56)) 5 'local'
counted "$file" $((base2 + 66)) 4 'msg/'

# Lengths at the edges: a data path of 246 characters (the name just cut, "mbases.da"), a
# file name that runs on past its 9 characters, a path of length 255 that runs to the end.
file=$out/long-lengths
zeros "$file" 2730
counted "$file" $((config + 84)) 246 "$(repeat d 246)"
counted "$file" $((base1 + 56)) 12 'overlongname'
put "$file" $((base1 + 107)) '\xff'
counted "$file" $((base2 + 66)) 255 "$(repeat p 223)"
put "$file" $((base2 + 107)) '\x02'
counted "$file" $((base3 + 56)) 9 'ninechars'
counted "$file" $((base3 + 66)) 40 "$(repeat q 40)"
put "$file" $((base3 + 107)) '\x01'

# Odd characters the names must carry as they are: a NUL, high-bit bytes, spaces, "../".
file=$out/odd-bytes
zeros "$file" 2150
counted "$file" $((config + 84)) 8 'da\x00ta\xe9 /'
counted "$file" $((base1 + 56)) 7 'vic\x00tim'
counted "$file" $((base1 + 66)) 9 '../m \xff\x80s/'
put "$file" $((base1 + 107)) '\x01'

# Shorter than a configuration record: the rest is zeros.
file=$out/short
printf 'tolvanex' >"$file"

# Bytes 0-1 of a base record pick the offset at which the target reads one more counted
# string: 289 (the record's last byte, length 7 running off the end) and 290 (just past it).
file=$out/offset-at-record-end
zeros "$file" 2440
put "$file" $((base1 + 0)) '\x21\x01'
put "$file" $((base1 + 289)) '\x07'
put "$file" $((base2 + 0)) '\x22\x01\x80'
