# bash completion for wmview and wmwrite; installed as
# share/bash-completion/completions/wmview (and wmwrite, a link to it).

_wmview() {
  local cur prev words cword
  if declare -F _init_completion > /dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
  fi
  local command="" w
  for w in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $w in
      convert | identify | info | chunks) command=$w; break ;;
    esac
  done
  case $prev in
    -f | --format)
      if [ "$command" = identify ]; then
        COMPREPLY=($(compgen -W "text csv json" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "text html md gfm json trace odt fodt pdf png svg pandoc" -- "$cur"))
      fi
      return
      ;;
    --color)
      COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
      return
      ;;
    --pandoc-api)
      COMPREPLY=($(compgen -W "1.22 1.23" -- "$cur"))
      return
      ;;
    --damage-note)
      COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
      return
      ;;
    -d | --dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    -j | --jobs | --chunk | --page | --size)
      return
      ;;
    -o | --output | --filter | --report)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == --color=* || $cur == --damage-note=* ]]; then
    COMPREPLY=($(compgen -W "auto always never" -- "${cur#*=}"))
    return
  fi
  if [[ $cur == -* ]]; then
    local options="--filter --version --help"
    case $command in
      "") options+=" -f --format -o --output --color --pandoc-api --damage-note --page --size --no-pager --chunked --chunk --strict -j --jobs --force" ;;
      convert) options+=" -f --format --pandoc-api --damage-note --page --size -d --dir -j --jobs -r --recursive --strict --force --report --skip-existing --update --keep-extension" ;;
      identify) options+=" -f --format -r --recursive" ;;
      chunks) options+=" --points --force" ;;
      info) options+=" --filter-only --force" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "convert identify info chunks" -- "$cur") $(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

_wmwrite() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-o --output --version --help" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _wmview wmview
complete -o filenames -F _wmwrite wmwrite
