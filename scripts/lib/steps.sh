# Sourced by scripts/test: runs a graph of steps side by side.
#
#   step NAME CPUS "AFTER..." COMMAND [ARG...]
#       declares a step: COMMAND (a command or a function of the script)
#       runs from the top of the tree once every step named in AFTER has
#       passed, with WMF_JOBS for its own -j. CPUS is what it keeps busy;
#       the steps running at once keep at most WMF_CPUS busy (default: the
#       machine's processors). Steps start in the order they are declared:
#       the first one ready takes what is free when that is at least half
#       of its CPUS (WMF_JOBS says how much it got), or else waits, and the
#       steps after it with it, until that much is free. CPUS "alone" runs
#       it with no other step beside it (a step that changes the machine),
#       once no other step runs or can start.
#   run_steps
#       runs them (only those WMF_STEPS names and what they need, when it
#       is set), each one's output to $WMF_OUT/steps/NAME.log, shown when
#       it fails; a step after a failed one does not run. A step that exits
#       77 could not run here and said why in its last line: it is skipped,
#       which fails nothing. Ends with a table of every step's start,
#       seconds and result, and fails if any failed or did not run.

wmf_steps=()
declare -A wmf_step_cpus=() wmf_step_after=() wmf_step_command=()

step() {
  local name=$1 cpus=$2 after=$3
  shift 3
  [ -z "${wmf_step_cpus[$name]+x}" ] || { echo "scripts/test: step $name is declared twice" >&2; exit 2; }
  local a
  for a in $after; do
    [ -n "${wmf_step_cpus[$a]+x}" ] || { echo "scripts/test: step $name comes after $a, which is not declared before it" >&2; exit 2; }
  done
  wmf_steps+=("$name")
  wmf_step_cpus[$name]=$cpus
  wmf_step_after[$name]=$after
  wmf_step_command[$name]=$(printf '%q ' "$@")
}

# The steps WMF_STEPS names and those they need, in declared order.
wmf_chosen_steps() {
  local -A want=()
  local s a changed=1
  if [ -z "${WMF_STEPS:-}" ]; then
    printf '%s\n' "${wmf_steps[@]}"
    return
  fi
  for s in $WMF_STEPS; do
    [ -n "${wmf_step_cpus[$s]+x}" ] || { echo "scripts/test: WMF_STEPS names $s, which is no step (WMF_STEPS=list lists them)" >&2; return 2; }
    want[$s]=1
  done
  while [ $changed = 1 ]; do
    changed=0
    for s in "${!want[@]}"; do
      for a in ${wmf_step_after[$s]}; do
        [ -n "${want[$a]+x}" ] || { want[$a]=1; changed=1; }
      done
    done
  done
  for s in "${wmf_steps[@]}"; do
    [ -z "${want[$s]+x}" ] || echo "$s"
  done
}

wmf_list_steps() {
  local s
  printf '%-24s %-6s %s\n' step cpus after
  for s in "${wmf_steps[@]}"; do
    printf '%-24s %-6s %s\n' "$s" "${wmf_step_cpus[$s]}" "${wmf_step_after[$s]:--}"
  done
}

wmf_now() { date +%s.%N; }
wmf_since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

run_steps() {
  if [ "${WMF_STEPS:-}" = list ]; then
    wmf_list_steps
    return 0
  fi
  local chosen
  chosen=$(wmf_chosen_steps) || exit 2
  local -a order
  mapfile -t order <<<"$chosen"
  local logs=$WMF_OUT/steps
  rm -rf "$logs"
  mkdir -p "$logs"
  local cpus=${WMF_CPUS:-$(nproc)}
  local t0 s a
  t0=$(wmf_now)
  local -A state=() pid_of=() step_of=() start=() seconds=() got=()
  for s in "${order[@]}"; do state[$s]=waiting; done
  local used=0 running=0 alone=0 pending=${#order[@]}

  # Each step a job with a process group of its own, so that an interrupted
  # run stops it and everything it started.
  set -m
  wmf_stop_all() {
    local p
    for p in "${!step_of[@]}"; do kill -TERM -- "-$p" 2>/dev/null || true; done
    echo "scripts/test: interrupted; the steps running were stopped" >&2
    exit 130
  }
  trap wmf_stop_all INT TERM

  while [ "$pending" -gt 0 ] || [ "$running" -gt 0 ]; do
    # Start what is ready, in declared order, while there is room; a step
    # that runs alone only once nothing else runs or can start.
    local pass
    for pass in others alone; do
      [ "$pass" = others ] || [ "$running" = 0 ] || break
      for s in "${order[@]}"; do
        [ "${state[$s]}" = waiting ] || continue
        local ready=1 failed_before=""
        for a in ${wmf_step_after[$s]}; do
          case "${state[$a]:-passed}" in
            passed | skipped) ;;
            failed | "not run") failed_before=$a ;;
            *) ready=0 ;;
          esac
        done
        if [ -n "$failed_before" ]; then
          state[$s]="not run"
          seconds[$s]=0
          start[$s]=$(wmf_since "$t0" "$(wmf_now)")
          pending=$((pending - 1))
          echo "[$(printf '%4s' "${start[$s]}")s] $s: not run (after $failed_before)"
          continue
        fi
        [ $ready = 1 ] || continue
        [ $alone = 0 ] || break
        local want=${wmf_step_cpus[$s]} free=$((cpus - used))
        [ "$want" = alone ] || [ "$want" -le "$cpus" ] || want=$cpus
        if [ "$want" = alone ]; then
          [ "$pass" = alone ] || continue
          want=$cpus
          alone=1
        elif [ "$running" -gt 0 ] && [ "$want" -gt "$free" ]; then
          [ $((2 * free)) -ge "$want" ] || break
          want=$free
        fi
        start[$s]=$(wmf_now)
        (
          export WMF_JOBS=$want
          eval "${wmf_step_command[$s]}"
        ) >"$logs/$s.log" 2>&1 </dev/null &
        pid_of[$s]=$!
        step_of[$!]=$s
        state[$s]=running
        got[$s]=$want
        used=$((used + want))
        running=$((running + 1))
        pending=$((pending - 1))
        echo "[$(printf '%4s' "$(wmf_since "$t0" "${start[$s]}")")s] $s: started (-j $want)"
      done
    done
    [ "$running" -gt 0 ] || continue
    local done_pid="" status=0
    wait -n -p done_pid "${!step_of[@]}" || status=$?
    [ -n "$done_pid" ] || continue
    s=${step_of[$done_pid]}
    unset "step_of[$done_pid]"
    seconds[$s]=$(wmf_since "${start[$s]}" "$(wmf_now)")
    start[$s]=$(wmf_since "$t0" "${start[$s]}")
    [ "${wmf_step_cpus[$s]}" = alone ] && alone=0
    used=$((used - got[$s]))
    running=$((running - 1))
    if [ "$status" = 0 ]; then
      state[$s]=passed
      echo "[$(printf '%4s' "$(wmf_since "$t0" "$(wmf_now)")")s] $s: passed (${seconds[$s]} s)"
    elif [ "$status" = 77 ]; then
      state[$s]=skipped
      echo "[$(printf '%4s' "$(wmf_since "$t0" "$(wmf_now)")")s] $s: skipped: $(tail -n 1 "$logs/$s.log")"
    else
      state[$s]=failed
      echo "[$(printf '%4s' "$(wmf_since "$t0" "$(wmf_now)")")s] $s: FAILED (exit $status after ${seconds[$s]} s); its output ($logs/$s.log):"
      sed 's/^/    | /' "$logs/$s.log"
    fi
  done
  trap - INT TERM
  set +m

  local total failed=0 not_run=0 verdict=passed
  total=$(wmf_since "$t0" "$(wmf_now)")
  printf '\n%-24s %6s %8s  %s\n' step start seconds result
  for s in "${order[@]}"; do
    local result=${state[$s]}
    [ "$result" != skipped ] || result="skipped: $(tail -n 1 "$logs/$s.log")"
    printf '%-24s %5ss %8s  %s\n' "$s" "${start[$s]}" "${seconds[$s]}" "$result"
    case "${state[$s]}" in
      failed) failed=$((failed + 1)) ;;
      "not run") not_run=$((not_run + 1)) ;;
    esac
  done
  [ $((failed + not_run)) = 0 ] || verdict="FAILED: $failed failed, $not_run not run"
  printf '%-24s %6s %8s  %s\n' "all ${#order[@]} steps" "" "$total" "$verdict"
  printf '(logs in %s; %s processors, at most %s kept busy)\n' "$logs" "$(nproc)" "$cpus"
  [ "$verdict" = passed ]
}
