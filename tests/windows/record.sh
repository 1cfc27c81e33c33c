#!/usr/bin/env bash
# record.sh run DIR WIN_RECORD: radiometer-record.exe under Wine against the
# Linux simulator, in a network namespace of their own (the launcher's),
# until its first quicklooks and eight ticks (at most a minute): both
# layouts and the quicklooks, into DIR/out. The fixture of the checks:
# record.sh netcdf DIR      every NetCDF file opens with ncdump, the
#                           network layout among them
# record.sh cf DIR          the CF checker ($RDC_CFCHECK) finds no error and
#                           no warning in any (skipped, 77, without it)
# record.sh quicklooks DIR  every quicklook is a whole PNG
. "$(dirname "$0")/checks.sh"
what=${1:?run|netcdf|cf|quicklooks} dir=${2:?DIR}
nc_files() { ls "$dir"/out/nc/*.nc "$dir"/out/network/*.nc 2>/dev/null; }
case $what in
run)
  rec=${3:?WIN_RECORD}
  fresh_run "$dir" "$rec"
  mkdir -p "$dir/out"
  "$WINE_RUN" --cmd bash -c '
    sim=$1 rec=$2 dir=$3
    "$sim" --listen 127.0.0.1:7000 > "$dir/sim.log" &
    s=$!
    for i in $(seq 1 50); do grep -q "listening on" "$dir/sim.log" && break; sleep 0.1; done
    wine "$rec" --server 127.0.0.1 --port 7000 --every 2 --out "$(winepath -w "$dir/out")" --layout both \
      --wigos-id 0-20000-0-06610 --site "Wine site" --institution "Test institute" --pi "A. Person" \
      --license CC-BY-4.0 --references none --altitude 491 --ir-wavelengths 9.6,11.5 --quicklooks 0.1 \
      > "$dir/record.log" 2> "$dir/record.err" &
    r=$!
    # Wine takes seconds to start the program: until the first quicklooks
    # and a few ticks more, at most a minute.
    for i in $(seq 1 120); do
      [ "$(ls "$dir"/out/quicklooks/*.png 2> /dev/null | wc -l)" -gt 0 ] &&
        [ "$(wc -l < "$dir/record.log")" -ge 8 ] && break
      sleep 0.5
    done
    kill -INT $r
    for i in $(seq 1 100); do kill -0 $r 2> /dev/null || break; sleep 0.1; done
    kill -KILL $r 2> /dev/null
    wait $r 2> /dev/null
    kill $s; wait
  ' record "$LINUX_SIM" "$rec" "$dir" || die "the Wine run failed"
  [ -f "$dir/record.log" ] || die "radiometer-record.exe did not start"
  log "radiometer-record.exe: $(wc -l < "$dir/record.log") tick lines, files in $dir/out"
  ;;
netcdf)
  files=$(nc_files) bad=0
  for f in $files; do ncdump -hs "$f" > "$f.cdl" 2>&1 || bad=1; done
  if [ -n "$files" ] && [ $bad -eq 0 ] && [ -n "$(ls "$dir"/out/network/*.nc 2>/dev/null)" ]; then
    log "radiometer-record.exe, both layouts: $(echo "$files" | wc -l) NetCDF files, each opened by ncdump ($dir/out)"
  else
    die "radiometer-record.exe: NetCDF files missing or unreadable: $(head -3 "$dir/record.err")"
  fi
  ;;
cf)
  cfcheck=${RDC_CFCHECK:-${RDC_CONFIGURED_CFCHECK:-}}
  [ -x "$cfcheck" ] || { log "cfcheck not found at '$cfcheck' (RDC_CFCHECK): files not checked"; exit 77; }
  files=$(nc_files)
  [ -n "$files" ] || die "no NetCDF files in $dir/out to check"
  # shellcheck disable=SC2086
  "$cfcheck" $files > "$dir/cfcheck.txt" 2>&1
  errors=$(awk '/ERRORS detected:/ {s += $3} END {print s + 0}' "$dir/cfcheck.txt")
  warnings=$(awk '/WARNINGS given:/ {s += $3} END {print s + 0}' "$dir/cfcheck.txt")
  if [ "$(grep -c 'ERRORS detected:' "$dir/cfcheck.txt")" -eq "$(echo "$files" | wc -l)" ] &&
     [ "$errors" = 0 ] && [ "$warnings" = 0 ]; then
    log "cfcheck on the Windows recorder's $(echo "$files" | wc -l) files: 0 errors, 0 warnings"
  else
    die "cfcheck on the Windows recorder's files: $errors errors, $warnings warnings ($dir/cfcheck.txt)"
  fi
  ;;
quicklooks)
  bad=0
  for f in "$dir"/out/quicklooks/*.png; do
    [ -s "$f" ] && [ "$(tail -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = "49454e44ae426082" ] || bad=1
  done
  if [ -n "$(ls "$dir"/out/quicklooks/*.png 2>/dev/null)" ] && [ $bad -eq 0 ]; then
    log "radiometer-record.exe --quicklooks: $(ls "$dir"/out/quicklooks/*.png | wc -l) whole pictures"
  else
    die "radiometer-record.exe --quicklooks: pictures missing or cut short: $(tail -3 "$dir/record.err")"
  fi
  ;;
*) die "unknown check: $what" ;;
esac
