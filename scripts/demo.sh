#!/usr/bin/env bash
# Creates the demo installation folder (once): its settings file and folders. The program creates the
# rest (catalogue, local folder) when it starts there.
set -euo pipefail
folder="${1:-demo}"
mkdir -p "$folder"
if [ ! -f "$folder/setup.ini" ]; then
  # the administrator's first password, made for this installation: MAIN logs in with it once and then
  # chooses its own
  initial="$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 10)"
  printf '%s\r\n' \
    '; Impostazioni della installazione dimostrativa di Fondaco' \
    '[Path]' 'Dati=' 'Gest=' 'Exe=' 'Log=' 'Loc=' \
    '[Settings]' 'Aggiorna=NO' 'DefGest=' "PasswordIniziale=$initial" \
    '[MAIN]' 'Language=IT' 'Font=12' 'FontName=Courier New' 'MinPrnFont=7' > "$folder/setup.ini"
fi
mkdir -p "$folder/DATI" "$folder/GEST"
