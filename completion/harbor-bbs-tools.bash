# bash completion for tidings, intro and intro-stamp.
#
# The options and what their values are come from the program's own --help,
# so completion always offers what the program takes: each help line that
# begins with an option, as in
#     --display=window            one of a fixed set of values, one line
#     --display=terminal            each (or window|terminal on one line)
#     --png DIR                   a directory       (--gif FILE, --html OUT: a file;
#                                 --door [DROPFILE]: a file that may be left out)
#     --frames N                  a value to type   (no completion)
#     --help                      no value
# Installed once under each program's name, as bash-completion loads it.

# "OPTION VALUE" for each option line of the program's --help; the value of
# an option written with "=" keeps the "=" in front ("--display =window").
_harbor_bbs_options() {
    "$1" --help 2>/dev/null | sed -n -E 's/^ +(--[a-z][a-z0-9-]*)(=[^ ]*| [^ ]*)?.*/\1 \2/p'
}

# Completes the value of `option` (as --help describes it) from `cur`;
# fails when the option takes no value.
_harbor_bbs_value() {
    local option=$1 cur=$2 name value choices=() kind=
    while read -r name value; do
        [[ $name == "$option" ]] || continue
        case $value in
            =*) value=${value#=}; choices+=(${value//|/ }); kind=choice ;;
            DIR) kind=dir ;;
            FILE | *-FILE | OUT | \[*FILE\]) kind=file ;;
            ?*) kind=typed ;;
        esac
    done < <(_harbor_bbs_options "$program")
    case $kind in
        choice) COMPREPLY=($(compgen -W "${choices[*]}" -- "$cur")) ;;
        dir) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        file) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        typed) ;;
        *) return 1 ;;
    esac
    return 0
}

_harbor_bbs() {
    local program=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # bash splits "--display=win" at "=": the value after an "=" ...
    if [[ $cur == = ]]; then
        _harbor_bbs_value "$prev" ""
        return 0
    fi
    if [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        _harbor_bbs_value "${COMP_WORDS[COMP_CWORD - 2]}" "$cur"
        return 0
    fi
    # ... and the value after an option that takes one ("--png DIR").
    if [[ $prev == --* ]]; then
        local name value
        while read -r name value; do
            if [[ $name == "$prev" && -n $value && $value != =* ]]; then
                _harbor_bbs_value "$prev" "$cur"
                return 0
            fi
        done < <(_harbor_bbs_options "$program")
    fi

    if [[ $cur == -* ]]; then
        local name value options=()
        while read -r name value; do
            [[ $value == =* ]] && name+="="
            options+=("$name")
        done < <(_harbor_bbs_options "$program" | sort -u -k1,1)
        COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
    fi
    case ${program##*/} in
        tidings | intro-stamp)
            # The configuration file of tidings (its whole command tail, so
            # also a name that begins with a dash); intro-stamp's two files.
            compopt -o filenames 2>/dev/null
            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
            ;;
    esac
    return 0
}

complete -F _harbor_bbs tidings intro intro-stamp
