# Sourced by the CI scripts: `phase NAME` ends the phase before and starts
# NAME, `end_phase` ends it (before a script that has phases of its own), and
# at exit each phase's time is printed in a table, the one that failed
# marked, after what the script's own at_exit asked for. A script that
# another started adds its phases to that one's table, which prints them all.
# shellcheck shell=bash

if [[ -z ${CI_PHASES_FILE:-} ]]; then
    CI_PHASES_FILE=$(mktemp)
    export CI_PHASES_FILE
    phases_printed_here=true
fi
phase_name=
phase_began=$SECONDS
exit_commands=()

# Adds a command to what the script runs at its exit, before the table.
at_exit() { exit_commands+=("$1"); }

end_phase() {
    if [[ -n $phase_name ]]; then
        printf '%s\t%s\t%s\n' "$((SECONDS - phase_began))" "${1:-passed}" "$phase_name" >>"$CI_PHASES_FILE"
    fi
    phase_name=
}

phase() {
    end_phase
    phase_name=$1
    phase_began=$SECONDS
    echo "== $phase_name"
}

print_phases() {
    local seconds outcome name
    echo
    printf '%8s  %-6s  %s\n' seconds '' phase
    while IFS=$'\t' read -r seconds outcome name; do
        printf '%8d  %-6s  %s\n' "$seconds" "$([[ $outcome == failed ]] && echo FAILED)" "$name"
    done <"$CI_PHASES_FILE"
    printf '%8d  %-6s  %s\n' "$SECONDS" '' 'in all, from the start'
    rm -f "$CI_PHASES_FILE"
}

phases_at_exit() {
    local status=$? command
    if ((status)); then end_phase failed; else end_phase passed; fi
    for command in "${exit_commands[@]}"; do eval "$command"; done
    if [[ -n ${phases_printed_here:-} ]]; then print_phases; fi
    return "$status"
}
trap phases_at_exit EXIT
