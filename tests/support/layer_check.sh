#!/usr/bin/env bash
# Checks that every folder under src/ includes only the folders below it (and its own), so the
# layers never grow a cycle. One line of output per include that runs upwards; exit 1 if any.
#
# Usage: layer_check.sh <source root>
set -u
root="${1:?usage: $0 <source root>}"
cd "$root/src" || exit 2

# folder -> the top-level folders it may include
declare -A allowed=(
  [core]="core"
  [utils]="core utils"
  [contract]="core utils contract"
  [analytics]="core utils contract analytics"
  [config]="core utils contract analytics config"
  [data]="core utils contract analytics config data"
  [workers]="core utils contract analytics config data workers"
  [managers]="core utils contract analytics config data managers"
  [controllers]="core utils contract analytics config data managers workers controllers"
  [gui]="core utils contract analytics config data managers workers controllers gui"
)
# gui sub-folder -> the gui sub-folders it must not include (the screen's layers, lowest first)
declare -A gui_forbidden=(
  [theme]="widgets sliders legend charts panels workspace window dialogs"
  [widgets]="charts panels workspace window dialogs"
  [sliders]="charts panels workspace window dialogs"
  [legend]="charts panels workspace window dialogs"
  [charts]="panels workspace window dialogs"
  [panels]="workspace window dialogs"
  [workspace]="window dialogs"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *) echo "src/$file:$line: $folder/ includes $target/"; status=1 ;;
    esac
  done < <(grep -rnE '^#include "[a-z_]+/' "$folder" --include='*.h' --include='*.cpp')
done
for sub in "${!gui_forbidden[@]}"; do
  [ -d "gui/$sub" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "gui\/([a-z_]+)\/.*/\1/' <<<"$text")
    case " ${gui_forbidden[$sub]} " in
      *" $target "*) echo "src/$file:$line: gui/$sub/ includes gui/$target/"; status=1 ;;
    esac
  done < <(grep -rnE '^#include "gui/[a-z_]+/' "gui/$sub" --include='*.h' --include='*.cpp')
done
[ "$status" -eq 0 ] && echo "every include runs downwards"
exit "$status"
