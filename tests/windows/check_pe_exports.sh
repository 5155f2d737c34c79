#!/bin/bash
# SPDX-License-Identifier: MIT
# The built tavisk.dll, as its PE headers describe it:
#   - the export table is named tavisk.dll and holds exactly the four
#     routines, undecorated, at ordinals 1 to 4, with no forwarders;
#   - the DLL imports from KERNEL32 and the C runtime only, and takes exp
#     from the C runtime DLL;
#   - its entry point is DllMain itself, so loading runs no start-up code.
#
# usage: check_pe_exports.sh OBJDUMP PATH-TO-tavisk.dll
set -euo pipefail
objdump=$1
dll=$2
fail=0
headers=$("$objdump" -p "$dll")

# ---------------------------------------------------------------- exports
exports=$(sed -n '/^The Export Tables/,/^PE File Base Relocations\|^The Function Table/p' <<<"$headers")
table_name=$(awk '/^Name[ \t]/ {print $3}' <<<"$exports")
if [ "$table_name" != "tavisk.dll" ]; then
  echo "FAIL: export table name is '$table_name', expected tavisk.dll"
  fail=1
else
  echo "-- export table name: $table_name"
fi

# The name pointer table lists "[index] name"; index + ordinal base is the
# name's ordinal.
base=$(awk '$1 == "Ordinal" && $2 == "Base" {print $3; exit}' <<<"$exports")
named=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$exports" |
  awk -v base="$base" -F'[][]' '/^\t/ && NF >= 3 {gsub(/ /, "", $2); gsub(/^ +/, "", $3); print $2 + base, $3}' |
  sort -n)
want=$'1 samplemean_\n2 samplevar_\n3 stepout_\n4 estimator_'
if [ "$named" != "$want" ]; then
  echo "FAIL: named exports (ordinal name) are not exactly the four routines:"
  echo "$named"
  fail=1
else
  echo "-- exports by ordinal: $(tr '\n' ' ' <<<"$named")"
fi

# Every slot of the address table is a routine of this DLL: no unnamed
# ordinals and no forwarders.
slots=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$exports" | grep -c '+base\[' || true)
forwarders=$(grep -c 'Forwarder RVA' <<<"$exports" || true)
if [ "$slots" != 4 ] || [ "$forwarders" != 0 ]; then
  echo "FAIL: export address table has $slots slots and $forwarders forwarders, expected 4 and 0"
  fail=1
else
  echo "-- export address table: 4 slots, no forwarders"
fi

# ---------------------------------------------------------------- imports
dlls=$(awk '$1 == "DLL" && $2 == "Name:" {print $3}' <<<"$headers" | sort -u)
foreign=$(grep -viE '^(kernel32\.dll|msvcrt\.dll|api-ms-win-crt-[a-z0-9-]+\.dll|ucrtbase\.dll)$' <<<"$dlls" || true)
if [ -z "$dlls" ] || [ -n "$foreign" ]; then
  echo "FAIL: imports from outside KERNEL32 and the C runtime: ${foreign:-no import table}"
  fail=1
else
  echo "-- imported DLLs: $(tr '\n' ' ' <<<"$dlls")"
fi

# Member names of each import block follow its "DLL Name:" line.
crt_exp=$(awk '$1 == "DLL" && $2 == "Name:" {dll = tolower($3)}
               dll ~ /^(msvcrt|ucrtbase|api-ms-win-crt-math)/ && $NF == "exp" {print dll}' <<<"$headers")
if [ -z "$crt_exp" ]; then
  echo "FAIL: exp is not imported from the C runtime DLL (a static copy is linked instead)"
  fail=1
else
  echo "-- exp imported from: $crt_exp"
fi

# ---------------------------------------------------------------- entry point
image_base=$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")
entry_rva=$(awk '$1 == "AddressOfEntryPoint" {print $2}' <<<"$headers")
dllmain=
for symbol in DllMain _DllMain@12; do
  address=$("$objdump" -d --disassemble="$symbol" "$dll" | awk -v s="<$symbol>:" '$2 == s {print $1}')
  [ -n "$address" ] && dllmain=$address
done
if [ -z "$dllmain" ] || [ $((16#$dllmain - 16#$image_base)) -ne $((16#$entry_rva)) ]; then
  echo "FAIL: entry point RVA $entry_rva is not DllMain (at ${dllmain:-nowhere}, image base $image_base)"
  fail=1
else
  echo "-- entry point: DllMain at RVA $entry_rva"
fi

exit $fail
