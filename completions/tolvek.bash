# SPDX-License-Identifier: GPL-2.0-or-later
# bash completion for tolvek: its options, the kinds of --only, WADs for
# the files, WADs and PK3s for --base, any file for --list.
_tolvek() {
  # The word as typed, "--only=tex" included: readline splits the line at
  # "=", so the replies for a value leave out the "--only=" or the like before it
  # (unless "=" was taken out of COMP_WORDBREAKS).
  local line=${COMP_LINE:0:COMP_POINT}
  local cur=${line##*[[:space:]]}
  local prev=${COMP_WORDS[COMP_CWORD-1]-}
  local option="" value=$cur
  case $cur in
    --*=*) option=${cur%%=*}; value=${cur#*=} ;;
  esac
  local keep=""
  [[ -n $option && $COMP_WORDBREAKS != *=* ]] && keep="$option="
  local long="--list= --dry-run --quiet --where --where=all --fields-only --only= --base= --strict --clashes --force --merge= --take-later --json --help --version"
  local short="-l -n -q -w -f -h -V"

  COMPREPLY=()
  if [[ -z $option ]]; then
    case $prev in
      -l|--list) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
  fi
  case $option in
    --only)
      # A comma-separated list: complete the kind after the last comma.
      local done="" word=$value
      case $value in *,*) done=${value%,*},; word=${value##*,} ;; esac
      COMPREPLY=($(compgen -W "lumps patches textures flats" -- "$word"))
      COMPREPLY=("${COMPREPLY[@]/#/$keep$done}")
      compopt -o nospace 2>/dev/null
      return ;;
    --list) COMPREPLY=($(compgen -f -- "$value")) ;;
    --merge) COMPREPLY=($(compgen -f -X '!*.@(wad|WAD)' -- "$value") $(compgen -d -- "$value")) ;;
    --base) COMPREPLY=($(compgen -f -X '!*.@(wad|WAD|iwad|IWAD|pk3|PK3)' -- "$value") $(compgen -d -- "$value")) ;;
    --where) COMPREPLY=($(compgen -W "all" -- "$value")) ;;
    "")
      case $cur in
        --*)
          COMPREPLY=($(compgen -W "$long" -- "$cur"))
          [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
          return ;;
        -*) COMPREPLY=($(compgen -W "$short $long" -- "$cur")); return ;;
      esac
      COMPREPLY=($(compgen -f -X '!*.@(wad|WAD)' -- "$cur") $(compgen -d -- "$cur"))
      return ;;
    *) return ;;
  esac
  [[ -n $keep ]] && COMPREPLY=("${COMPREPLY[@]/#/$keep}")
  return 0
}
shopt -s extglob 2>/dev/null
complete -o filenames -F _tolvek tolvek
