#!/usr/bin/env bash
# The Phone Book and the Calendar kept on a CardDAV/CalDAV server through a
# vdir: Radicale on 127.0.0.1 (no authentication, storage in a scratch
# folder), vdirsyncer between it and the vdirs of ombrel's export, and a
# second pair of vdirs synced from the same collections where the server
# side is changed. Usage: vdir_sync_server.sh OMBREL WORKDIR. Exit 0 when
# the changed, new and deleted items came back into the cards and nothing
# else changed, 77 when radicale or vdirsyncer is missing, 1 otherwise.
set -euo pipefail
ombrel=$1
work=$2
for program in radicale vdirsyncer python3; do
  command -v "$program" >/dev/null 2>&1 || { echo "skip: $program is not installed"; exit 77; }
done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
mkdir -p "$work/storage/collection-root/test/contacts" "$work/storage/collection-root/test/calendar" "$work/cards"
echo '{"tag": "VADDRESSBOOK"}' >"$work/storage/collection-root/test/contacts/.Radicale.props"
echo '{"tag": "VCALENDAR"}' >"$work/storage/collection-root/test/calendar/.Radicale.props"
cat >"$work/radicale.conf" <<EOF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[rights]
type = authenticated
[storage]
filesystem_folder = $work/storage
[logging]
level = warning
EOF
radicale --config "$work/radicale.conf" >"$work/radicale.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { echo "radicale did not start:"; cat "$work/radicale.log"; exit 1; }
  sleep 0.1
done

# side A: the vdirs of ombrel; side B: another device's.
for side in a b; do
  cat >"$work/vdirsyncer.$side" <<EOF
[general]
status_path = "$work/status.$side/"
[pair contacts]
a = "contacts_local"
b = "contacts_server"
collections = null
[storage contacts_local]
type = "filesystem"
path = "$work/$side/contacts/"
fileext = ".vcf"
[storage contacts_server]
type = "carddav"
url = "http://127.0.0.1:$port/test/contacts/"
username = "test"
password = "test"
[pair calendar]
a = "calendar_local"
b = "calendar_server"
collections = null
[storage calendar_local]
type = "filesystem"
path = "$work/$side/calendar/"
fileext = ".ics"
[storage calendar_server]
type = "caldav"
url = "http://127.0.0.1:$port/test/calendar/"
username = "test"
password = "test"
EOF
  mkdir -p "$work/$side/contacts" "$work/$side/calendar"
done
discover() { vdirsyncer -c "$work/vdirsyncer.$1" discover </dev/null >>"$work/vdirsyncer.log" 2>&1 || { cat "$work/vdirsyncer.log"; exit 1; }; }
sync() { vdirsyncer -c "$work/vdirsyncer.$1" sync >>"$work/vdirsyncer.log" 2>&1 || { cat "$work/vdirsyncer.log"; exit 1; }; }

cd "$work"
printf 'name,number,note1\r\n"Smith, John",555-1234,keeps\r\n"Doe, Jane",555-9876,\r\nBrown Bob,111,\r\n' >pb.csv
printf 'date,alarm,description\r\n2030-05-14T17:27,yes,Meeting with the bank\r\nweekly tue 5pm,,Club\r\nmonthly 14 8pm,,Rent\r\n' >cal.csv
"$ombrel" --cards cards import --phone-book pb.csv --calendar cal.csv 2>>ombrel.log
"$ombrel" --cards cards export --phone-book before_pb.csv --calendar before_cal.csv 2>>ombrel.log
"$ombrel" --cards cards export --phone-book --vdir a/contacts --calendar --vdir a/calendar 2>>ombrel.log
discover a
sync a
discover b
sync b
[ "$(ls b/contacts | wc -l)" = 3 ] && [ "$(ls b/calendar | wc -l)" = 3 ] ||
  { echo "the server does not hold the 3 + 3 exported items"; ls -R b; exit 1; }

# On the other device: one item changed, one deleted, one new, of each.
changed=$(grep -l '555-9876' b/contacts/*)
sed -i 's/555-9876/555-0000/' "$changed"
rm "$(grep -l 'Brown' b/contacts/*)"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-new-1\r\nFN:New Person\r\nN:Person;New;;;\r\nTEL:999 0000\r\nEND:VCARD\r\n' \
  >b/contacts/phone-new-1.vcf
changed=$(grep -l 'SUMMARY:Rent' b/calendar/*)
sed -i 's/SUMMARY:Rent/SUMMARY:Rent due/' "$changed"
rm "$(grep -l 'SUMMARY:Club' b/calendar/*)"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other device//EN\r\nBEGIN:VEVENT\r\nUID:calendar-new-1\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20310102T093000\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  >b/calendar/calendar-new-1.ics
sync b
sync a

"$ombrel" --cards cards import --phone-book --vdir a/contacts --calendar --vdir a/calendar --delete 2>>ombrel.log
"$ombrel" --cards cards export --phone-book after_pb.csv --calendar after_cal.csv 2>>ombrel.log
# The expected cards: the files before, with the server's changes made.
{ head -1 before_pb.csv; tail -n +2 before_pb.csv | grep -v '^Brown Bob' | sed 's/555-9876/555-0000/'
  printf '"Person, New",999 0000,,,,,,,\r\n'; } | sort >expected_pb.csv
{ head -1 before_cal.csv; tail -n +2 before_cal.csv | grep -v ',Club,' | sed 's/,Rent,/,Rent due,/'
  printf '2031-01-02T09:30,,,Dentist,,,,\r\n'; } | sort >expected_cal.csv
status=0
for f in pb cal; do
  sort "after_$f.csv" >"after_${f}_sorted.csv"
  if ! diff "expected_$f.csv" "after_${f}_sorted.csv"; then
    echo "the cards after the sync are not the expected ones ($f)"
    status=1
  fi
done
# A second export after the import writes nothing: the cards are as the
# server holds them.
"$ombrel" --cards cards export --phone-book --vdir a/contacts --calendar --vdir a/calendar 2>second_export.log
grep -q '^ombrel export: a/contacts: 0 written, 3 unchanged, 0 removed, 0 conflicts$' second_export.log &&
  grep -q '^ombrel export: a/calendar: 0 written, 3 unchanged, 0 removed, 0 conflicts$' second_export.log ||
  { echo "the second export wrote items:"; cat second_export.log; status=1; }
[ "$status" -eq 0 ] || { echo "ombrel said:"; cat ombrel.log; }
exit "$status"
