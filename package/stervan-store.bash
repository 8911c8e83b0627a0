# bash completion for stervan-store
_stervan_store() {
    local cur prev words cword
    _init_completion || return
    local commands="init list add-model import-csv check relink set-path rename-model
        remove-model add-group rename-group diff revert first-run migrate import-jet"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    case $prev in
    --base | --search) _filedir -d; return ;;
    --from | --to) _filedir -d; return ;;
    --groups | --position) return ;;
    esac
    local options
    case ${words[1]} in
    init) options="--groups" ;;
    list) options="--csv --json" ;;
    check) options="--base --csv --json" ;;
    add-model) options="--allow-duplicates --by-position --by-name" ;;
    rename-model | remove-model) options="--position --by-position --by-name" ;;
    rename-group) options="--by-position --by-name" ;;
    set-path) options="--no-check --base --position --by-position --by-name" ;;
    import-csv) options="--allow-duplicates --last-line-unterminated" ;;
    relink) options="--from --to --search --apply --force --base" ;;
    diff) options="--csv --json" ;;
    revert) options="--csv --json --position --by-position --by-name" ;;
    first-run) ((cword == 3)) && { COMPREPLY=($(compgen -W "on off" -- "$cur")); return; } ;;
    migrate) _filedir -d; return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi
    _filedir
} && complete -F _stervan_store stervan-store
