#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process benchmarks of stratto. Every case runs side by side with its baselines in one
# hyperfine run, and is reported as ratios (never absolute times) in bench/RESULTS.md.
#
#   bench/run.sh                    256 MiB corpora
#   BENCH_MIB=32 bench/run.sh       smaller corpora, for a quick look
#
# Other settings: BENCH_RUNS (runs per command, 5), BENCH_WORK (where the corpora go,
# build-bench/corpora), BUILD_DIR (build-bench). Not part of the tests.
#
# Cases:
#   1  read and show (mode "1"), standard input and output redirected;
#   2  the same with STRATTO.TXT written in 512-byte blocks;
#   3  the output on a pseudo-terminal drained as fast as it can be, and inside tmux
#      (only once the program has its terminal front end);
#   4  peak resident memory, and the time from start to the first prompt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
mib=${BENCH_MIB:-256}
runs=${BENCH_RUNS:-5}
work=${BENCH_WORK:-$build/corpora}
results=$root/bench/RESULTS.md

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTRATTO_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 4 --target stratto floor corpus pty_drain >/dev/null
stratto=$build/stratto
floor=$build/bench/floor
pty=$build/bench/pty_drain

mkdir -p "$work"
cd "$work"
bytes=$((mib << 20))
# 16 bytes short of 2 GiB: `length` refuses a file of 2^31 bytes or more (failure 63), and the
# run would then end with the missing-file message instead of converting.
limit_bytes=$(((1 << 31) - 16))

make_corpus() { # kind size file
    if [[ ! -f $3 || $(stat -c %s "$3") != "$2" ]]; then
        echo "generating $3" >&2
        "$build/bench/corpus" "$1" "$2" "$3"
    fi
}
make_corpus text "$bytes" text.dat
make_corpus binary "$bytes" binary.dat
make_corpus sparse "$limit_bytes" limit.dat

# Standard input of a run: the answers, then one key per flushed line. The key is "k": neither
# Esc (which leaves) nor "1" (which stops).
make_input() { # source mode file
    local lines
    lines=$("$floor" --count "$1")
    { printf '%s\r%s\r\r' "$1" "$2"; head -c "$lines" /dev/zero | tr '\0' k; } >"$3"
}
for source in text binary limit; do
    make_input "$source.dat" 1 "$source-read.in"
    make_input "$source.dat" "" "$source-write.in"
done

tr_command() { echo "LC_ALL=C tr -cd '\\r\\40-\\176' < $1 > /dev/null"; }
bench() { # json, then name/command pairs
    local json=$1 args=()
    shift
    while (($#)); do
        args+=(-n "$1" "$2")
        shift 2
    done
    hyperfine --style basic -w 1 -r "$runs" --export-json "$json" "${args[@]}" >&2
}

for corpus in text binary; do
    bench "case1-$corpus.json" \
        stratto "$stratto < $corpus-read.in > /dev/null" \
        tr "$(tr_command $corpus.dat)" \
        wc "wc -l < $corpus.dat > /dev/null"
    bench "case2-$corpus.json" \
        stratto "$stratto < $corpus-write.in > /dev/null" \
        floor "$floor $corpus.dat FLOOR.TXT > /dev/null" \
        tr "$(tr_command $corpus.dat)" \
        wc "wc -l < $corpus.dat > /dev/null"
    # The floor must do the same work: the same text file.
    cmp -s STRATTO.TXT FLOOR.TXT || { echo "floor and stratto differ on $corpus" >&2; exit 1; }
done

# The terminal front end draws on a pty; without it a terminal has no keyboard to answer with.
terminal_cases=no
if [[ -f $root/src/console/tty_terminal.cpp ]]; then
    terminal_cases=yes
    answers=(--answer "RET=Dir" text.dat --answer "Return=Converte" "" --answer "Paginazione" "")
    tmux_command="tmux -L stratto-bench -f /dev/null new-session -x 80 -y 25 $stratto"
    bench case3-text.json \
        redirected "$stratto < text-write.in > /dev/null" \
        pty "$pty ${answers[*]@Q} -- $stratto" \
        tmux "$pty ${answers[*]@Q} -- $tmux_command"
    "$pty" --count pty.count "${answers[@]}" -- "$stratto"
    "$pty" --count tmux.count "${answers[@]}" -- $tmux_command
fi

peak_kib() { # source input
    /usr/bin/time -f %M -o rss.out "$stratto" <"$2" >run.out
    tail -c 20 run.out | grep -q "Fine Conversione" || { echo "no conversion of $1" >&2; exit 1; }
    cat rss.out
}
rss_text=$(peak_kib text.dat text-write.in)
rss_binary=$(peak_kib binary.dat binary-write.in)
rss_limit=$(peak_kib limit.dat limit-write.in)
/usr/bin/time -f %M -o rss.out cat text.dat >/dev/null
rss_cat=$(cat rss.out)

# Start to the first prompt: with nothing to answer, the run ends right after it.
hyperfine --style basic -N -w 3 -r 30 --export-json startup.json \
    -n stratto "$stratto" -n true /bin/true </dev/null >&2

python3 - "$results" "$mib" "$runs" "$terminal_cases" "$bytes" \
    "$rss_text" "$rss_binary" "$rss_limit" "$rss_cat" <<'EOF'
import json, sys

results, mib, runs, terminal_cases, source_bytes = sys.argv[1:6]
rss_text, rss_binary, rss_limit, rss_cat = (int(v) for v in sys.argv[6:10])

def means(name):
    with open(name) as f:
        return {r["command"]: r["mean"] for r in json.load(f)["results"]}

def faster(m, base, of="stratto"):
    # Throughput of `of` relative to `base`: above 1 is faster than the baseline.
    return m[base] / m[of]

rows = []
def row(case, corpus, measure, value, target, met):
    rows.append(f"| {case} | {corpus} | {measure} | {value} | {target} | {'yes' if met else 'NO'} |")

for corpus in ("text", "binary"):
    m = means(f"case1-{corpus}.json")
    row("1 read and show", corpus, "throughput vs tr", f"{faster(m, 'tr'):.2f}x", ">= 2x", faster(m, "tr") >= 2)
    row("1 read and show", corpus, "throughput vs wc -l", f"{faster(m, 'wc'):.2f}x", "", True)
for corpus in ("text", "binary"):
    m = means(f"case2-{corpus}.json")
    row("2 with writing", corpus, "throughput vs floor", f"{faster(m, 'floor'):.2f}x", ">= 0.8x", faster(m, "floor") >= 0.8)
    row("2 with writing", corpus, "throughput vs tr", f"{faster(m, 'tr'):.2f}x", "", True)
    row("2 with writing", corpus, "throughput vs wc -l", f"{faster(m, 'wc'):.2f}x", "", True)
if terminal_cases == "yes":
    m = means("case3-text.json")
    for name in ("pty", "tmux"):
        slower = m[name] / m["redirected"]
        count = int(open(f"{name}.count").read())
        per_byte = count / int(source_bytes)
        row("3 on a terminal", "text", f"{name}: time vs case 2", f"{slower:.2f}x", "<= 1.5x", slower <= 1.5)
        row("3 on a terminal", "text", f"{name}: terminal bytes per source byte", f"{per_byte:.4f}", "< 0.01", per_byte < 0.01)
budget = 8 * 1024
for corpus, kib in (("text", rss_text), ("binary", rss_binary), ("2 GiB - 16 bytes", rss_limit)):
    row("4 peak memory", corpus, "peak RSS vs 8 MiB", f"{kib / budget:.2f} ({kib} KiB)", "< 1", kib < budget)
row("4 peak memory", "text", "peak RSS vs cat", f"{rss_text / rss_cat:.2f}x", "", True)
m = means("startup.json")
row("4 first prompt", "-", "start to first prompt and out, vs true", f"{m['stratto'] / m['true']:.2f}x", "a few ms", True)

with open(results, "w") as f:
    f.write("# Benchmark results\n\n")
    f.write(f"Written by `bench/run.sh`: {mib} MiB corpora, {runs} runs per command, every ratio from one\n")
    f.write("hyperfine run of the program and its baselines. Throughput ratios above 1 mean stratto is faster.\n")
    f.write("The limit case reads a sparse file of 2 GiB less 16 bytes: `length` refuses 2^31 bytes or more.\n\n")
    f.write("| case | corpus | measure | result | target | met |\n|---|---|---|---|---|---|\n")
    f.write("\n".join(rows) + "\n")
    if terminal_cases != "yes":
        f.write("\nCase 3 (the output on a terminal) waits for the terminal front end.\n")
print(open(results).read())
EOF
