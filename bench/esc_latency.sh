#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The time from Esc typed on a terminal to the end of the process, on runs that give the key
# steps no line for a long time (NULs without end, a sparse file of 8 GiB) and on runs whose
# output waits for a reader that does not read (STRATTO.TXT a FIFO, standard output a FIFO),
# against a text of 1 GiB, whose lines give a key step every few bytes. Each case is run
# BENCH_RUNS times (7) and its median reported, with the same for BENCH_BASELINE (another stratto
# binary) when given; a run the key does not end is given up after BENCH_GIVE_UP seconds (20) and
# told as such. The terminal is bench/pty_drain's, drained as fast as it can be; the key is typed
# 300 ms after the last answer, 100 ms on the text, which a quarter of a second converts whole
# when only shown. Not part of the tests.
#
#   bench/esc_latency.sh
#   BENCH_BASELINE=/path/to/stratto bench/esc_latency.sh
#   BENCH_CASES="text-read text-write" bench/esc_latency.sh    some of the cases only
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${BENCH_RUNS:-7}
give_up=${BENCH_GIVE_UP:-20}
work=${BENCH_WORK:-$build/esc}
baseline=${BENCH_BASELINE:-}
bound_ms=50

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTRATTO_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 4 --target stratto corpus pty_drain >/dev/null
pty=$build/bench/pty_drain

mkdir -p "$work"
cd "$work"
text=$work/prose-1g.dat
sparse=$work/sparse-8g.dat
if [[ ! -f $text || $(stat -c %s "$text") != $((1 << 30)) ]]; then
    "$build/bench/corpus" prose $((1 << 30)) "$text"
fi
[[ -f $sparse ]] || truncate -s 8G "$sparse"

holder=
stop_holder() {
    if [[ -n $holder ]]; then
        kill "$holder" 2>/dev/null || true
        wait "$holder" 2>/dev/null || true
        holder=
    fi
}
trap stop_holder EXIT

# One run of `case` by `program` in a directory of its own; prints the seconds from the key to
# the end, "none" when the key did not end the run, or "early" when the run ended before it.
one_run() { # program case
    local program=$1 kind=$2 answers=() command=() key_ms=300
    rm -rf run && mkdir run && cd run
    case $kind in
    zero-read) command=("$program" -r -p 0 /dev/zero) ;;
    zero-write) command=("$program" -p 0 /dev/zero) ;;
    sparse-read) command=("$program" -r -p 0 "$sparse") ;;
    sparse-write) command=("$program" -p 0 "$sparse") ;;
    text-read)
        command=("$program" -r -p 0 "$text")
        key_ms=100
        ;;
    text-write)
        command=("$program" -p 0 "$text")
        key_ms=100
        ;;
    fifo-text-file)
        # Opened for reading and writing, it holds the FIFO open and never reads it.
        mkfifo STRATTO.TXT
        sleep 3600 <>STRATTO.TXT &
        holder=$!
        command=("$program" -p 0 "$text")
        ;;
    fifo-output)
        mkfifo out
        sleep 3600 <>out &
        holder=$!
        command=(sh -c 'exec "$0" -r -p 0 "$1" >out' "$program" "$text")
        ;;
    esac
    [[ ${command[1]} == -p ]] && answers=(--answer "Return=Converte" "")
    rm -f latency
    if timeout -s KILL "$give_up" "$pty" "${answers[@]}" --key "$key_ms" $'\e' --latency latency \
        --refuse "Fine Conversione" -- "${command[@]}" >/dev/null 2>&1; then
        cat latency
    elif [[ -f latency && $(cat latency) == 0.000000 ]]; then
        echo early
    else
        echo none
    fi
    stop_holder
    cd ..
    rm -rf run
}

median_ms() { # program case
    local values
    values=$(for ((run = 0; run < runs; ++run)); do one_run "$1" "$2"; done)
    if grep -q none <<<"$values"; then
        echo "not ended by the key ($(grep -c none <<<"$values") of $runs; given up after ${give_up} s)"
    elif grep -q early <<<"$values"; then
        echo "ended before the key ($(grep -c early <<<"$values") of $runs)"
    else
        sort -n <<<"$values" | sed -n "$(((runs + 1) / 2))p" | awk '{ printf "%.0f ms\n", $1 * 1000 }'
    fi
}

cases=(${BENCH_CASES:-zero-read zero-write sparse-read sparse-write fifo-text-file fifo-output text-read text-write})
echo "| case | stratto | bound | met | baseline |"
echo "|---|---|---|---|---|"
for kind in "${cases[@]}"; do
    this=$(median_ms "$build/stratto" "$kind")
    met=NO
    [[ $this == *" ms" ]] && ((${this% ms} <= bound_ms)) && met=yes
    other=
    [[ -n $baseline ]] && other=$(median_ms "$baseline" "$kind")
    echo "| $kind | $this | <= $bound_ms ms | $met | $other |"
done
