#!/usr/bin/env bash
# compare.sh RAW DIR WIN_DECODE: radiometer-decode of the Linux and the
# Windows build over the same raw replies (capture-replies.sh), in each of
# its outputs and through standard input, compared byte for byte.
. "$(dirname "$0")/checks.sh"
raw=${1:?RAW} dir=${2:?DIR} win_decode=${3:?WIN_DECODE}
need_linux_build
need_file "$win_decode"
ls "$raw"/*.bin > /dev/null 2>&1 || die "no replies in $raw: the wine_capture_replies fixture did not run"
rm -rf "$dir" && mkdir -p "$dir/linux" "$dir/windows"
# All outputs of both builds first, under one wineserver.
"$WINE_RUN" --cmd bash -c '
  raw=$1 dir=$2 linux=$3 win=$4
  for f in "$raw"/*.bin; do
    for mode in text --csv --json; do
      name=$(basename "$f" .bin)${mode#--}
      args=("$f"); [ "$mode" = text ] || args=("$mode" "$f")
      "$linux" "${args[@]}" > "$dir/linux/$name.out" 2>/dev/null
      wine "$win" "${args[@]}" > "$dir/windows/$name.out" 2>/dev/null
    done
  done
  # A reply through standard input (-) as well.
  "$linux" - < "$raw/SEND_LEV1_DATA.bin" > "$dir/linux/stdin.out" 2>/dev/null
  wine "$win" - < "$raw/SEND_LEV1_DATA.bin" > "$dir/windows/stdin.out" 2>/dev/null
  exit 0
' compare "$raw" "$dir" "$LINUX_DECODE" "$win_decode" || die "the Wine run failed"
same=0 differ=0 crlf=0
for f in "$dir"/linux/*.out; do
  name=$(basename "$f" .out)
  if cmp -s "$f" "$dir/windows/$name.out"; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    # Told apart: only the line ends (the C runtime's text mode) or more.
    if cmp -s "$f" <(sed 's/\r$//' "$dir/windows/$name.out"); then
      crlf=$((crlf + 1))
    else
      log "decode differs: $name"
      diff <(cat -A "$f") <(cat -A "$dir/windows/$name.out") | head -10 >&2
    fi
  fi
done
echo "decode compare: $same identical, $differ different ($crlf of them only in CR LF line ends); outputs in $dir" | tee "$dir/summary.txt" >&2
[ "$same" -gt 0 ] && [ "$differ" -eq 0 ]
