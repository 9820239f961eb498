# bash completion for wingdesk: its options, the history's entry ids after
# --restore= and --diff= (from wingdesk --history --ids for the DIR on the
# line, else the current folder), squadron digits after --squadron=, and
# folders for DIR.
_wingdesk()
{
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:space:]]}
    local -a words
    read -r -a words <<< "$line"
    [[ $line == *[[:space:]] ]] && word=""

    local dir="" w options_done=""
    for w in "${words[@]:1}"; do
        [[ $w == "$word" && -n $word ]] && continue
        if [[ -z $options_done && $w == -- ]]; then
            options_done=yes
        elif [[ -n $options_done || $w != -* ]]; then
            dir=$w
        fi
    done

    local values="" head=""
    case $word in
    --restore=* | --diff=*)
        values=$(wingdesk --history --ids ${dir:+"$dir"} 2>/dev/null)
        head=${word%%=*}=
        ;;
    --squadron=*)
        values="0 1 2 3 4 5"
        head=--squadron=
        ;;
    -*)
        COMPREPLY=($(compgen -W "--help --version --history --ids --restore= --yes --diff --diff= --json
                                 --dump --csv --supply --squadron=" -- "$word"))
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
        ;;
    *)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$word"))
        return 0
        ;;
    esac
    COMPREPLY=($(compgen -W "$values" -- "${word#"$head"}"))
    # Where '=' breaks words (bash's default) the word completed is the value.
    if [[ $COMP_WORDBREAKS != *=* ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$head}")
    fi
    return 0
}
complete -F _wingdesk wingdesk
