#!/bin/sh
# The control's editor script (F6 Edit, and F10 Edit while a job runs): opens
# the part program given as the one argument in a text editor of this
# machine; without an argument the editor starts empty.
# The argument is the control's private copy of the program: the control
# writes it back whenever it is saved and once more when this script ends,
# so an editor is run in the foreground (exec), never left running alone.
# A graphical editor first; else a terminal editor in a terminal window.
for e in $VISUAL mousepad gedit gnome-text-editor kate kwrite xed pluma featherpad leafpad geany; do
  if command -v "$e" >/dev/null 2>&1; then
    exec "$e" "$@"
  fi
done
for term in x-terminal-emulator xterm; do
  command -v "$term" >/dev/null 2>&1 || continue
  for e in $EDITOR nano vim vi; do
    if command -v "$e" >/dev/null 2>&1; then
      exec "$term" -e "$e" "$@"
    fi
  done
done
echo "edit.sh: no text editor found for the control's Edit key." >&2
echo "edit.sh: install one, for example: sudo apt-get install mousepad (or xterm and nano)." >&2
exit 1
