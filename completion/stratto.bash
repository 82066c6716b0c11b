# SPDX-License-Identifier: MIT
# Bash completion for stratto: its options, and file names for FILE.
# Installed as bash-completion/completions/stratto, where bash-completion loads it on first use;
# `source` it to try it by hand. It needs nothing of bash-completion's own helpers.

_stratto()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # A page size is a number: nothing to offer. -p may end a bundle (-rp), and a long option
    # may be shortened; "--page-size=" comes as "--page-size" and "=" in COMP_WORDS.
    if [[ $previous == = ]] && ((COMP_CWORD >= 2)); then
        previous=${COMP_WORDS[COMP_CWORD - 2]}
        [[ $previous == --p* ]] && return 0
        previous=
    fi
    case $previous in
        -p | -[!-]*p | --p*) return 0 ;;
    esac

    # After "--" every word is FILE, even one that begins with -.
    local i only_files=
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && only_files=1
    done

    if [[ -z $only_files && $current == -* ]]; then
        local options='-r --read-only -p --page-size -l --line-feeds -c --stdout --crlf
                       -h --help -V --version --'
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
        return 0
    fi
    # Any path as it stands: directories to go on into, and every file.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$current")
    return 0
}

complete -F _stratto stratto
