#!/usr/bin/env bash
# Creates the demo installation folder (once): its settings file and folders. The program creates the
# rest (catalogue, local folder) when it starts there.
set -euo pipefail
folder="${1:-demo}"
mkdir -p "$folder"
if [ ! -f "$folder/setup.ini" ]; then
  printf '%s\r\n' \
    '; Impostazioni della installazione dimostrativa di Fondaco' \
    '[Path]' 'Dati=' 'Gest=' 'Exe=' 'Log=' 'Loc=' \
    '[Settings]' 'Aggiorna=NO' 'DefGest=' \
    '[MAIN]' 'Language=IT' 'Font=12' 'FontName=Courier New' 'MinPrnFont=7' > "$folder/setup.ini"
fi
mkdir -p "$folder/DATI" "$folder/GEST"
