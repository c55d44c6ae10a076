# bash completion for kalvren
_kalvren() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # Short options: -w wave, -f freq, -s seconds, -r rate, -b bits, -c channels, -l level,
    # -D device, -h help, -V version.
    local signal="--wave -w --freq -f --sweep --scan --seconds -s --rate -r --bits -b
                  --channels -c --opposite-phase --channel --level -l --step --factor
                  --help -h --version -V"
    case $prev in
        --wave|-w) COMPREPLY=($(compgen -W "sine square triangle white pink brown" -- "$cur")); return ;;
        --scan) COMPREPLY=($(compgen -W "linear exp log" -- "$cur")); return ;;
        --channel)
            # measure takes both speakers too; play and render a channel's number as well.
            if [[ ${COMP_WORDS[1]} == measure ]]; then
                COMPREPLY=($(compgen -W "left right both" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "left right" -- "$cur"))
            fi
            return ;;
        --near) COMPREPLY=($(compgen -W "left right" -- "$cur")); return ;;
        --rate|-r) COMPREPLY=($(compgen -W "11025 22050 32000 44100 48000 96000 192000" -- "$cur")); return ;;
        --bits|-b) COMPREPLY=($(compgen -W "8 16 20 24 32" -- "$cur")); return ;;
        --step) COMPREPLY=($(compgen -W "0 -3 -6 -12" -- "$cur")); return ;;
        # Lengths: seconds with a fraction, or units from hours down (90s, 1m30s, 2h).
        --seconds|-s) COMPREPLY=($(compgen -W "2 1.5 20 90s 1m30s 2h" -- "$cur")); return ;;
        # A plain number is hours here.
        --hours) COMPREPLY=($(compgen -W "1 2 3 4 5 6 1.5 90m 2h30m" -- "$cur")); return ;;
        --then) COMPREPLY=($(compgen -W "shutdown reboot logoff nothing" -- "$cur")); return ;;
        --freq|-f|--sweep|--channels|-c|--level|-l|--factor|--rounds) return ;;
        --device|-D)
            # The names `kalvren devices` lists (descriptions are indented further).
            local names
            names=$(kalvren devices 2>/dev/null | sed -n 's/^[* ] \([^ ].*\)$/\1/p')
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
            # ALSA names hold colons, which bash splits words at.
            declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
            return ;;
    esac
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "play breakin render check devices history measure --help -h --version -V" -- "$cur"))
        return
    fi
    case ${COMP_WORDS[1]} in
        play) COMPREPLY=($(compgen -W "$signal --loop --device -D" -- "$cur")) ;;
        breakin) COMPREPLY=($(compgen -W "--hours --level -l --step --then --device -D --help -h --version -V" -- "$cur")) ;;
        check) COMPREPLY=($(compgen -W "--rounds --rate -r --bits -b --level -l --step --factor --device -D --help -h --version -V" -- "$cur")) ;;
        devices) COMPREPLY=($(compgen -W "--inputs --help -h --version -V" -- "$cur")) ;;
        history) COMPREPLY=($(compgen -W "--json --help -h --version -V" -- "$cur")) ;;
        measure) COMPREPLY=($(compgen -W "--out --reanalyze --device -D --input --level -l --seconds -s --rate -r --channel --near --mic-cal --smoothing --gate --help -h --version -V" -- "$cur")) ;;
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
