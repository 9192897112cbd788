#!/usr/bin/env bash
# Copies a folder into a dated archive and keeps the last few.
set -euo pipefail

SRC="${1:?usage: backup.sh FOLDER [KEEP]}"
KEEP=${2:-5}
DEST="$HOME/backups"

mkdir -p "$DEST"
stamp=$(date +%Y-%m-%d_%H%M%S)
archive="$DEST/$(basename "$SRC")-$stamp.tar.gz"

log() {
  local level=$1; shift
  printf '%s [%s] %s\n' "$(date +%T)" "$level" "$*" >&2
}

if [[ ! -d $SRC ]]; then
  log ERROR "no such folder: $SRC"
  exit 1
fi

tar -czf "$archive" -C "$(dirname "$SRC")" "$(basename "$SRC")"
log INFO "wrote $archive"

count=0
for f in $(ls -1t "$DEST"/*.tar.gz); do
  count=$((count + 1))
  if (( count > KEEP )); then
    rm -- "$f" && log INFO "removed $f"
  fi
done
case "$KEEP" in
  0) echo "nothing kept" ;;
  *) echo "kept $KEEP" ;;
esac
