# bash completion for kalvren
_kalvren() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local signal="--wave --freq --sweep --scan --seconds --rate --bits --channels
                  --opposite-phase --channel --level --step --factor --help"
    case $prev in
        --wave) COMPREPLY=($(compgen -W "sine square triangle white pink brown" -- "$cur")); return ;;
        --scan) COMPREPLY=($(compgen -W "linear exp log" -- "$cur")); return ;;
        --channel) COMPREPLY=($(compgen -W "left right" -- "$cur")); return ;;
        --rate) COMPREPLY=($(compgen -W "11025 22050 32000 44100 48000 96000 192000" -- "$cur")); return ;;
        --bits) COMPREPLY=($(compgen -W "8 16 20 24 32" -- "$cur")); return ;;
        --step) COMPREPLY=($(compgen -W "0 -3 -6 -12" -- "$cur")); return ;;
        --hours) COMPREPLY=($(compgen -W "1 2 3 4 5 6" -- "$cur")); return ;;
        --then) COMPREPLY=($(compgen -W "shutdown nothing" -- "$cur")); return ;;
        --freq|--sweep|--seconds|--channels|--level|--factor|--rounds) return ;;
        --device)
            # The names `kalvren devices` lists (descriptions are indented further).
            local names
            names=$(kalvren devices 2>/dev/null | sed -n 's/^[* ] \([^ ].*\)$/\1/p')
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
            # ALSA names hold colons, which bash splits words at.
            declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
            return ;;
    esac
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "play breakin render check devices history --help --version" -- "$cur"))
        return
    fi
    case ${COMP_WORDS[1]} in
        play) COMPREPLY=($(compgen -W "$signal --loop --device" -- "$cur")) ;;
        breakin) COMPREPLY=($(compgen -W "--hours --level --step --then --device --help" -- "$cur")) ;;
        check) COMPREPLY=($(compgen -W "--rounds --rate --bits --level --step --factor --device --help" -- "$cur")) ;;
        devices) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
        history) COMPREPLY=($(compgen -W "--json --help" -- "$cur")) ;;
        render)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$signal --engine-layout" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -X '!*.wav' -- "$cur"))
            fi
            ;;
    esac
}
complete -o filenames -F _kalvren kalvren
