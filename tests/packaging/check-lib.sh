# Shared by the packaging checks: `check DESCRIPTION COMMAND...` runs the command and counts it,
# showing its output only when it fails. Needs $work, a folder of the caller's.
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@" >"$work/last.log" 2>&1; then
        echo "ok   - $what"
        passed=$((passed + 1))
    else
        echo "FAIL - $what"
        sed 's/^/       /' "$work/last.log"
        failed=$((failed + 1))
    fi
}
