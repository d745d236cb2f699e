#!/bin/zsh -f
# {{brand}}'s Stop hook for the coding agent. It runs in the agent's folder
# with the stop event on standard input; exit 2 keeps the turn going and hands
# what it wrote on standard error back to the agent.
emulate -R zsh

input=$(cat)
# The agent is already continuing because of this hook.
if [[ $input == *'"stop_hook_active":true'* || $input == *'"stop_hook_active": true'* ]]; then
  exit 0
fi

# Changed files, NUL-separated as git lists them: "XY name", and after a
# rename or a copy the old name as a field of its own.
typeset -a changed
typeset entry code
integer skip=0
while IFS= read -r -d '' entry; do
  if (( skip )); then
    skip=0
    continue
  fi
  code=${entry[1,2]}
  changed+=("${entry[4,-1]}")
  [[ $code == *[RC]* ]] && skip=1
done < <(git status --porcelain=v1 -z --untracked-files=all 2>/dev/null)
(( ${#changed} )) || exit 0

# Offers to other apps: a changed folder that offers them must have been
# checked against its current app.json and background.js.
typeset -A seen
typeset file dir digest record first
for file in "${changed[@]}"; do
  case ${file:t} in
    (app.json|zelk.json|background.js) ;;
    (*) continue ;;
  esac
  dir=${file:h}
  (( ${+seen[$dir]} )) && continue
  seen[$dir]=1
  [[ -f $dir/app.json ]] || continue
  record=$dir/.support/provides-check.txt
  if ! grep -q -F -e '"provides"' -- "$dir/app.json" 2>/dev/null && [[ ! -e $record ]]; then
    continue
  fi
  digest=$(cat -- "$dir/app.json" "$dir/background.js" 2>/dev/null | shasum -a 256)
  digest=${digest%% *}
  first=
  [[ -f $record && -r $record ]] && IFS= read -r first < "$record"
  if [[ $first != "ok $digest" ]]; then
    print -r -u2 -- "$dir/ offers answers to other apps (app.json \"provides\") and changed: run check_provides (piece \"$dir\") and fix what it finds."
    exit 2
  fi
done

# Descriptions: the top app.json on any change, a piece's on a change in its folder.
typeset -a lacking
typeset manifest folder key
integer touched
for manifest in app.json(N) */app.json(N); do
  folder=${manifest:h}
  touched=0
  if [[ $folder == . ]]; then
    touched=1
  else
    for file in "${changed[@]}"; do
      if [[ $file == "$folder"/* ]]; then
        touched=1
        break
      fi
    done
  fi
  (( touched )) || continue
  for key in '"name"' '"summary"' '"primary"'; do
    if ! grep -q -F -e "$key" -- "$manifest" 2>/dev/null; then
      lacking+=("$manifest")
      break
    fi
  done
done
if (( ${#lacking} )); then
  print -r -u2 -- "Not done: ${(j: :)lacking} must say what the app is: \"name\", \"summary\" and \"primary\" (and \"flow\" if it connects things), as CLAUDE.md says under app.json. Write them, then call {{api}}.delivered('<primary id>') where the app gives its value."
  exit 2
fi

# Checklists: the project's and each piece's.
typeset -a lists
lists=(.support/checks.md(N) */.support/checks.md(N))
if (( ! ${#lists} )); then
  print -r -u2 -- "You changed the app but wrote no checks: write .support/checks.md as CLAUDE.md says (Done means checked), run each check and mark it."
  exit 2
fi

typeset open
open=$(grep -h -E -e '^[[:space:]]*- \[( |!)\]' -- "${lists[@]}" 2>/dev/null)
[[ -n $open ]] || exit 0
print -r -u2 -- "Not done: these checks in .support/checks.md haven't passed:"
print -r -u2 -- "$open"
print -r -u2 -- "Run each on realistic data and mark it [x] with what you measured; fix what fails; mark [~] with how the person tries it only when no test can."
exit 2
