# bash completion for kelvane-batch
_kelvane_batch()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -r|--rules|--names)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -s|--scope)
            COMPREPLY=($(compgen -W 'name name-ext path' -- "$cur"))
            return ;;
        --counter)
            COMPREPLY=($(compgen -W "' (%d)' _%02d" -- "$cur"))
            return ;;
        -u|--undo)
            # The batches' ids, newest first, as --history lists them.
            COMPREPLY=($(compgen -W "$(kelvane-batch --history 2>/dev/null | cut -f1)" -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--rules --scope --counter --names --make-folders --apply --json --null --no-history --undo
            --history --help --version' -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _kelvane_batch kelvane-batch
