# bash completion for the board FLASH kit: download, serput, Sectfill and boardsim.
#
# Installed once as "boardkit" with one link per program, so that bash-completion's loader finds
# it by the program's name. It needs nothing from bash-completion itself.
#
# The tools' words carry values behind '=' (--device=PATH) and ':' (serput's /f:FILE), both of
# which bash splits words at; a long option's value may also be the next word (--device PATH). So the word under the cursor is taken whole from the line, the
# candidates are whole words, and the part of the word that readline keeps is cut off them.

# The serial devices a board may hang on: USB serial adapters (by their stable names too), the
# PC's own UARTs, and pseudo-terminals (boardsim --pty). The patterns are expanded at each
# completion: an adapter comes and goes while the shell runs.
_boardkit_device_globs=('/dev/ttyUSB*' '/dev/ttyACM*' '/dev/ttyS*' '/dev/serial/by-id/*'
    '/dev/pts/[0-9]*')

# Sets _boardkit_word to the whitespace-separated word that ends at the cursor and
# _boardkit_before to the words in front of it (the program's name first). Each program's
# completion function declares both local; the helpers below see them through bash's dynamic scope.
_boardkit_read_line() {
    local line=${COMP_LINE:0:COMP_POINT}
    read -r -a _boardkit_before <<<"$line"
    _boardkit_word=""
    if [[ -n $line && $line != *[[:space:]] && ${#_boardkit_before[@]} -gt 0 ]]; then
        _boardkit_word=${_boardkit_before[-1]}
        unset '_boardkit_before[-1]'
    fi
}

# Answers with the candidates (whole words) that begin with the word under the cursor.
_boardkit_reply() {
    local word=$_boardkit_word candidate
    # readline replaces only what follows the last '=' or ':' that bash splits words at.
    local i kept=0
    for ((i = 0; i < ${#word}; i++)); do
        case ${word:i:1} in
            = | :) [[ $COMP_WORDBREAKS == *"${word:i:1}"* ]] && kept=$((i + 1)) ;;
        esac
    done
    COMPREPLY=()
    for candidate in "$@"; do
        [[ $candidate == "$word"* ]] && COMPREPLY+=("${candidate:kept}")
    done
    # A word that still needs its value (--device=, /f:, stuck=, drop@, drop~) stays open.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *[=:@~] ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

# Prints the files and directories that begin with $2, files only when they match $1.
_boardkit_paths() {
    local match=$1 prefix=$2 path
    compgen -d -- "$prefix"
    while IFS= read -r path; do
        [[ -d $path ]] || printf '%s\n' "$path"
    done < <(compgen -f -X "!$match" -- "$prefix")
}

# Prints, each behind the option $1, the paths that begin with the value typed so far: the
# serial devices present for "device", else the files matching the pattern $2.
_boardkit_values() {
    local option=$1 match=$2 value=${_boardkit_word#"$1"} pattern path
    if [[ $match == device ]]; then
        printf '%s\n' "${option}auto"
        # compgen -G lists the matches alone, whatever the user's nullglob or failglob.
        for pattern in "${_boardkit_device_globs[@]}"; do
            while IFS= read -r path; do
                printf '%s\n' "$option$path"
            done < <(compgen -G "$pattern")
        done
    else
        while IFS= read -r path; do
            printf '%s\n' "$option$path"
        done < <(_boardkit_paths "$match" "$value")
    fi
}

# True when the word $1 is a long option of the table in _boardkit_table (the calling program's,
# seen through bash's dynamic scope) given without '=': the tools take its value as the next word
# (--device /dev/ttyUSB0).
_boardkit_takes_next() {
    local entry name
    for entry in "${_boardkit_table[@]}"; do
        name=${entry%% *}
        [[ $name == --*= && $1 == "${name%=}" ]] && return 0
    done
    return 1
}

# Completes an option's value from the table _boardkit_table: each entry is NAME=, then what its
# value is (device, a file pattern, or a list of words). The value is the word's part after
# NAME=, or the whole word after a long option given alone. Returns 1 when the word is no value.
_boardkit_option_value() {
    local entry name kind option previous=""
    ((${#_boardkit_before[@]} > 1)) && previous=${_boardkit_before[-1]}
    for entry in "${_boardkit_table[@]}"; do
        name=${entry%% *}
        kind=${entry#* }
        if [[ $name == --*= && $previous == "${name%=}" ]]; then
            option=""
        elif [[ $_boardkit_word == "$name"* ]]; then
            option=$name
        else
            continue
        fi
        local candidates=()
        case $kind in
            words:*)
                local value
                for value in ${kind#words:}; do candidates+=("$option$value"); done
                ;;
            *)
                # Paths: readline marks directories and quotes what needs it.
                compopt -o filenames 2>/dev/null
                mapfile -t candidates < <(_boardkit_values "$option" "$kind")
                ;;
        esac
        _boardkit_reply "${candidates[@]}"
        return 0
    done
    return 1
}

# The words of the line in front of the cursor that are neither long options nor their values
# (the program's name left out): download's file, port and speed, serput's file, direction and
# /options.
_boardkit_positional_count() {
    local word count=0 value_next=0
    for word in "${_boardkit_before[@]:1}"; do
        if [[ $word == --* ]]; then
            value_next=0
            _boardkit_takes_next "$word" && value_next=1
        elif ((value_next)); then
            value_next=0
        else
            count=$((count + 1))
        fi
    done
    echo "$count"
}

_boardkit_download() {
    local _boardkit_word _boardkit_before
    _boardkit_read_line
    local _boardkit_table=("--device= device" "--trace= *" "--sim-flash= *"
        "--sim-flash-in= *" "--sim-bus= words:16 32" "--sim-run= words:" "--sim-lamps= *"
        "--sim-uart-out= *"
        "--sim-fault= words:drop@ corrupt@ extra@ double@ drop~ corrupt~ board-drop@ board-corrupt@ board-extra@ board-double@ board-drop~ board-corrupt~ silent@ stuck= never-ready= seed="
        "--sim-timing= words:typical worst random random:" "--sim-port-access= words:fast slow"
        "--sim-cpu-clock= words:slow" "--stamp= words:" "--timeout= words:" "--baud= words:9600 19200 28800 38400 57600 115200"
        "--read= *" "--start= words:0x70000000" "--length= words:")
    _boardkit_option_value && return 0
    if [[ $_boardkit_word == -* ]]; then
        _boardkit_reply --device= --baud= --list --trace= --stamp= --timeout= --any-file --verify \
            --only-changed --compress --read= --erase --start= --length= --sim \
            --sim-bus= --sim-flash= --sim-flash-in= --sim-fault= --sim-timing= --sim-port-access= \
            --sim-cpu-clock= --sim-no-shortcuts --sim-run= --sim-lamps= --sim-uart-out= --help \
            --version
        return 0
    fi
    case $(_boardkit_positional_count) in
        0)
            local images
            compopt -o filenames 2>/dev/null
            mapfile -t images < <(_boardkit_paths '*.[iI][mM][gG]' "$_boardkit_word")
            _boardkit_reply "${images[@]}"
            ;;
        1) _boardkit_reply 1 2 3 4 ;;
        2) _boardkit_reply 9600 19200 28800 38400 57600 115200 ;;
        *) COMPREPLY=() ;;
    esac
    return 0
}

_boardkit_serput() {
    local _boardkit_word _boardkit_before
    _boardkit_read_line
    local _boardkit_table=("--device= device" "/f: *" "/d: words:12 6 3 2 1")
    _boardkit_option_value && return 0
    local files
    case $(_boardkit_positional_count) in
        0)
            if [[ $_boardkit_word == -* ]]; then
                _boardkit_reply --device= --list --help --version
            else
                compopt -o filenames 2>/dev/null
                mapfile -t files < <(_boardkit_paths '*' "$_boardkit_word")
                _boardkit_reply "${files[@]}"
            fi
            ;;
        1) _boardkit_reply /1 /2 /0 --device= --help --version ;;
        *) _boardkit_reply /g /f: /d: /n --device= ;;
    esac
    return 0
}

_boardkit_Sectfill() {
    local _boardkit_word _boardkit_before word
    _boardkit_read_line
    # Options come before the file, and a word with a second '/' is a path: once a file was
    # given, the rest of the line is ignored.
    for word in "${_boardkit_before[@]:1}"; do
        if [[ $word != /* || ${word:1} == */* ]]; then
            COMPREPLY=()
            return 0
        fi
    done
    local executables
    compopt -o filenames 2>/dev/null
    mapfile -t executables < <(_boardkit_paths '*.[eE][xX][eE]' "$_boardkit_word")
    _boardkit_reply /verbose /nologo "${executables[@]}"
    return 0
}

_boardkit_boardsim() {
    local _boardkit_word _boardkit_before
    _boardkit_read_line
    local _boardkit_table=("--socket= *" "--flash-out= *" "--flash-in= *" "--lamps= *"
        "--boot= words:serial flash" "--capture= *"
        "--bus= words:16 32" "--reset= words:signal" "--fault= words:stuck= never-ready= silent-after="
        "--timing= words:typical worst random random:" "--cpu-clock= words:slow"
        "--capture-idle= words:")
    _boardkit_option_value && return 0
    _boardkit_reply --pty --socket= --bus= --flash-out= --flash-in= --boot= --lamps= --show-uart \
        --fault= --timing= --cpu-clock= --no-shortcuts --reset= --capture= --capture-idle= --help \
        --version
    return 0
}

complete -F _boardkit_download download
complete -F _boardkit_serput serput
complete -F _boardkit_Sectfill Sectfill
complete -F _boardkit_boardsim boardsim
