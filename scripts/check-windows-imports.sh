#!/usr/bin/env bash
# Checks that Windows programs import only DLLs of Windows itself, so that they
# run on a machine with nothing else installed: no MinGW runtime, no zlib1.dll.
#   check-windows-imports.sh PROGRAM.exe...
set -euo pipefail

allowed=(ADVAPI32.dll bcrypt.dll CRYPT32.dll KERNEL32.dll msvcrt.dll Normaliz.dll WS2_32.dll)

status=0
for program in "$@"; do
  while read -r dll; do
    found=0
    for name in "${allowed[@]}"; do
      if [ "${dll,,}" = "${name,,}" ]; then found=1; fi
    done
    if [ "$found" -eq 0 ]; then
      echo "$program imports $dll, which is not one of: ${allowed[*]}" >&2
      status=1
    fi
  done < <(objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
done
exit "$status"
