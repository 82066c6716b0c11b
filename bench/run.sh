#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process benchmarks of stratto. Every case runs side by side with its baselines in one
# hyperfine run and is reported as ratios of medians (never absolute times) in bench/RESULTS.md.
#
#   bench/run.sh                    256 MiB corpora
#   BENCH_MIB=32 bench/run.sh       smaller corpora, for a quick look
#
# Other settings: BENCH_RUNS (runs per command, 10), BENCH_ROUNDS (the rounds they are spread
# over, 5), BENCH_WORK (where the corpora go, build-bench/corpora), BUILD_DIR (build-bench),
# BENCH_BASELINE (another stratto binary, such as a build of an earlier commit, measured beside
# this one). Not part of the tests.
#
# The limit (bench/limit.cpp) does the conversion's byte work and nothing else, its own way (not
# stratto's code), as fast as this CPU allows; e2e/limit_test holds its output to stratto's.
# Corpora: prose, short lines, runs of 79 characters, random bytes, the shared objects under
# /usr/lib, NUL bytes only, CRs only (bench/corpus.cpp). Cases:
#   1  read and show (mode "1"), standard input and output redirected, on every corpus;
#   2  the same with STRATTO.TXT written (the limit writes the same bytes to its file, all the
#      whole 512-byte blocks of each 64 KiB it drains in one write); the text file's write calls
#      per GiB of source, counted by strace in runs of their own;
#   3  the output on a pseudo-terminal drained as fast as it can be, and inside tmux, and on the
#      drained pseudo-terminal with STRATTO.TXT written against that redirected; the time
#      from Esc to the end of a 1 GiB run there, and from Esc and from SIGTERM to the end of a
#      1 GiB run that writes STRATTO.TXT;
#   4  peak resident memory on every corpus and on a source of 2 GiB, and the time from start
#      to the first prompt;
#   5  the filter (-c) beside case 1's run and the limit, to /dev/null and to a pipe, on every
#      corpus; the filter with -l beside it; its peak resident memory.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
mib=${BENCH_MIB:-256}
runs=${BENCH_RUNS:-10}
rounds=${BENCH_ROUNDS:-5}
runs_per_round=$(((runs + rounds - 1) / rounds))
((runs_per_round >= 2)) || runs_per_round=2
runs=$((runs_per_round * rounds))
work=${BENCH_WORK:-$build/corpora}
baseline=${BENCH_BASELINE:-}
results=$root/bench/RESULTS.md

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTRATTO_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 4 --target stratto limit corpus pty_drain >/dev/null
stratto=$build/stratto
limit=$build/bench/limit
pty=$build/bench/pty_drain

mkdir -p "$work"
cd "$work"
bytes=$((mib << 20))
# 16 bytes short of 2 GiB, the size this case has had since sizes stopped at 2^31, so that its
# figures compare with earlier runs; larger files are converted too.
limit_bytes=$(((1 << 31) - 16))
corpora=(prose short runs binary libs nul cr)

make_corpus() { # kind size file
    if [[ ! -f $3 || $(stat -c %s "$3") != "$2" ]]; then
        echo "generating $3" >&2
        "$build/bench/corpus" "$1" "$2" "$3"
    fi
}
for corpus in "${corpora[@]}"; do make_corpus "$corpus" "$bytes" "$corpus.dat"; done
make_corpus sparse "$limit_bytes" sparse.dat

# Standard input of a run: the answers, then one key per flushed line. The key is "k": neither
# Esc (which leaves) nor "1" (which stops).
make_input() { # source mode file
    local lines
    lines=$("$limit" --count "$1")
    { printf '%s\r%s\r\r' "$1" "$2"; head -c "$lines" /dev/zero | tr '\0' k; } >"$3"
}
for source in "${corpora[@]}" sparse; do
    make_input "$source.dat" 1 "$source-read.in"
    make_input "$source.dat" "" "$source-write.in"
done

tr_command() { echo "LC_ALL=C tr -cd '\\r\\40-\\176' < $1 > /dev/null"; }
# The runs of a case are spread over rounds, each a hyperfine run of every command, so that a
# slow spell of a shared machine falls on all of them alike rather than on the one it happens
# to be timing; the medians are taken over the times of every round.
bench() { # json, then name/command pairs
    local json=$1 args=() round
    shift
    while (($#)); do
        args+=(-n "$1" "$2")
        shift 2
    done
    rm -f "${json%.json}".round*.json
    for ((round = 1; round <= rounds; round++)); do
        hyperfine --style basic -w 1 -r "$runs_per_round" \
            --export-json "${json%.json}.round$round.json" "${args[@]}" >&2
    done
}

for corpus in "${corpora[@]}"; do
    read_extra=() write_extra=()
    if [[ -n $baseline ]]; then
        read_extra=(baseline "$baseline < $corpus-read.in > /dev/null")
        write_extra=(baseline "$baseline < $corpus-write.in > /dev/null")
    fi
    bench "case1-$corpus.json" \
        stratto "$stratto < $corpus-read.in > /dev/null" \
        limit "$limit $corpus.dat > /dev/null" \
        tr "$(tr_command "$corpus.dat")" \
        wc "wc -l < $corpus.dat > /dev/null" \
        "${read_extra[@]}"
    bench "case2-$corpus.json" \
        stratto "$stratto < $corpus-write.in > /dev/null" \
        limit "$limit --text LIMIT.TXT $corpus.dat > /dev/null" \
        tr "$(tr_command "$corpus.dat")" \
        wc "wc -l < $corpus.dat > /dev/null" \
        "${write_extra[@]}"
    # The limit must do the same work: the same text file.
    cmp -s STRATTO.TXT LIMIT.TXT || { echo "limit and stratto differ on $corpus" >&2; exit 1; }
done

# The filter's lines are case 1's with LF ends: at least as fast, to a file and to a pipe. With
# -l a LF ends a line too, which on prose, short, runs, NULs and CRs changes no line.
for corpus in "${corpora[@]}"; do
    bench "case5-$corpus.json" \
        stratto "$stratto < $corpus-read.in > /dev/null" \
        filter "$stratto -c $corpus.dat > /dev/null" \
        filter-l "$stratto -c -l $corpus.dat > /dev/null" \
        limit "$limit $corpus.dat > /dev/null" \
        stratto-pipe "$stratto < $corpus-read.in | cat > /dev/null" \
        filter-pipe "$stratto -c $corpus.dat | cat > /dev/null" \
        limit-pipe "$limit $corpus.dat | cat > /dev/null"
done
: >filter-memory.txt
for source in "${corpora[@]}" sparse; do
    for run in 1 2 3 4 5; do
        /usr/bin/time -v -o rss.out "$stratto" -c "$source.dat" >/dev/null
        sed -n 's/.*Maximum resident set size (kbytes): //p' rss.out
    done | sort -n | sed -n 3p | sed "s/^/$source /" >>filter-memory.txt
done

# The write calls that reach the text file (any descriptor but standard output and error).
text_writes() { # command and its words; standard input set by the caller
    strace -qq -e trace=write,writev -e signal=none -o writes.trace "$@" >/dev/null
    grep -cv '^writev\?([12],' writes.trace || true
}
: >writes.txt
for corpus in "${corpora[@]}"; do
    row="$corpus $(text_writes "$stratto" <"$corpus-write.in")"
    row+=" $(text_writes "$limit" --text LIMIT.TXT "$corpus.dat")"
    if [[ -n $baseline ]]; then row+=" $(text_writes "$baseline" <"$corpus-write.in")"; fi
    echo "$row" >>writes.txt
done

# The terminal front end draws on a pty; without it a terminal has no keyboard to answer with.
terminal_cases=no
if [[ -f $root/src/terminal/tty_terminal.cpp ]]; then
    terminal_cases=yes
    answers=(--answer "RET=Dir" prose.dat --answer "Return=Converte" 1 --answer "Paginazione" "")
    tmux_command="tmux -L stratto-bench -f /dev/null new-session -x 80 -y 25 $stratto"
    writing=(--answer "RET=Dir" prose.dat --answer "Return=Converte" "" --answer "Paginazione" "")
    bench case3-prose.json \
        redirected "$stratto < prose-read.in > /dev/null" \
        pty "$pty ${answers[*]@Q} -- $stratto" \
        tmux "$pty ${answers[*]@Q} -- $tmux_command" \
        redirected-writing "$stratto < prose-write.in > /dev/null" \
        pty-writing "$pty ${writing[*]@Q} -- $stratto"
    "$pty" --count pty.count "${answers[@]}" -- "$stratto"
    "$pty" --count tmux.count "${answers[@]}" -- $tmux_command
    # Esc typed during a 1 GiB run on the drained terminal: the time from the key to the end of
    # the process, the median of seven runs.
    make_corpus prose $((1 << 30)) prose-1g.dat
    for run in 1 2 3 4 5 6 7; do
        "$pty" --answer "RET=Dir" prose-1g.dat --answer "Return=Converte" 1 --answer "Paginazione" "" \
            --key 150 $'\e' --latency esc.latency --refuse "Fine Conversione" -- "$stratto" ||
            { echo "Esc did not end the run on $run" >&2; exit 1; }
        cat esc.latency
    done | sort -n | sed -n 4p >esc.median
    # The same with STRATTO.TXT written, Esc and SIGTERM, for this build and the baseline.
    ending_median() { # binary, then --key 150 ESC or --terminate 150
        local binary=$1 run
        shift
        for run in 1 2 3 4 5 6 7; do
            "$pty" --answer "RET=Dir" prose-1g.dat --answer "Return=Converte" "" \
                --answer "Paginazione" "" "$@" --latency ending.latency \
                --refuse "Fine Conversione" -- "$binary" ||
                { echo "$* did not end the writing run on $run" >&2; exit 1; }
            cat ending.latency
        done | sort -n | sed -n 4p
    }
    for build in stratto baseline; do
        binary=$stratto
        if [[ $build == baseline ]]; then
            [[ -n $baseline ]] || continue
            binary=$baseline
        fi
        echo "$build $(ending_median "$binary" --key 150 $'\e') $(ending_median "$binary" --terminate 150)"
    done >writing-endings.txt
fi

# The median of five runs: the peak moves by a few pages from run to run.
peak_kib() { # binary source input
    local run
    for run in 1 2 3 4 5; do
        /usr/bin/time -v -o rss.out "$1" <"$3" >run.out
        tail -c 80 run.out | grep -q "Fine Conversione" || { echo "no conversion of $2" >&2; exit 1; }
        sed -n 's/.*Maximum resident set size (kbytes): //p' rss.out
    done | sort -n | sed -n 3p
}
memory=()
for source in "${corpora[@]}" sparse; do
    row="$source $(peak_kib "$stratto" "$source" "$source-write.in")"
    if [[ -n $baseline ]]; then row+=" $(peak_kib "$baseline" "$source" "$source-write.in")"; fi
    memory+=("$row")
done
/usr/bin/time -v -o rss.out cat prose.dat >/dev/null
rss_cat=$(sed -n 's/.*Maximum resident set size (kbytes): //p' rss.out)

# Start to the first prompt: with nothing to answer, the run ends right after it (with status 1,
# as an input that ends before an answer does, hence -i).
startup=(-n stratto "$stratto" -n true /bin/true)
if [[ -n $baseline ]]; then startup+=(-n baseline "$baseline"); fi
hyperfine --style basic -N -i -w 3 -r 30 --export-json startup.json "${startup[@]}" </dev/null >&2

machine="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) CPUs"
machine+=", $(grep -o -m1 -w avx2 /proc/cpuinfo || echo 'no AVX2'), load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results" "$mib" "$runs runs per command in $rounds rounds" "$terminal_cases" "$bytes" "$rss_cat" "$machine" \
    "${corpora[*]}" "${memory[@]}" <<'EOF'
import glob, json, statistics, sys

results, mib, runs, terminal_cases, source_bytes, rss_cat, machine, corpora = sys.argv[1:9]
memory = [row.split() for row in sys.argv[9:]]
corpora = corpora.split()

def medians(name):
    times = {}
    paths = sorted(glob.glob(name.removesuffix(".json") + ".round*.json")) or [name]
    for path in paths:
        with open(path) as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
    return {command: statistics.median(t) for command, t in times.items()}

rows = []
def row(case, corpus, measure, value, target="", met=None):
    mark = "" if met is None else ("yes" if met else "NO")
    rows.append(f"| {case} | {corpus} | {measure} | {value} | {target} | {mark} |")

# Throughput relative to the limit: time of the limit over time of the command, so 1 is the
# limit's speed and below 1 is slower.
show_target = {corpus: 1.0 for corpus in corpora}
write_target = {corpus: 0.95 for corpus in corpora}
for case, name, targets in (("1 read and show", "case1", show_target),
                            ("2 with writing", "case2", write_target)):
    for corpus in corpora:
        m = medians(f"{name}-{corpus}.json")
        ratio = m["limit"] / m["stratto"]
        target = targets.get(corpus)
        row(case, corpus, "stratto vs limit", f"{ratio:.2f}x",
            f">= {target}x" if target else "", ratio >= target if target else None)
        if "baseline" in m:
            row(case, corpus, "baseline vs limit", f"{m['limit'] / m['baseline']:.2f}x")
        row(case, corpus, "tr vs limit", f"{m['limit'] / m['tr']:.2f}x")
        row(case, corpus, "wc -l vs limit", f"{m['limit'] / m['wc']:.2f}x")
gib = (1 << 30) / int(source_bytes)
for entry in open("writes.txt").read().split("\n"):
    if not entry:
        continue
    corpus, ours, limit, *old = entry.split()
    row("2 with writing", corpus, "text file's write calls per GiB, vs limit",
        f"{int(ours) * gib:.0f} ({int(ours) / max(int(limit), 1):.2f}x)")
    if old:
        row("2 with writing", corpus, "baseline's text file's write calls per GiB, vs limit",
            f"{int(old[0]) * gib:.0f} ({int(old[0]) / max(int(limit), 1):.2f}x)")
if terminal_cases == "yes":
    m = medians("case3-prose.json")
    for name in ("pty", "tmux"):
        slower = m[name] / m["redirected"]
        count = int(open(f"{name}.count").read())
        per_byte = count / int(source_bytes)
        bound = 1.0 if name == "pty" else 1.25
        row("3 on a terminal", "prose", f"{name}: time vs redirected", f"{slower:.2f}x", f"<= {bound}x", slower <= bound)
        row("3 on a terminal", "prose", f"{name}: terminal bytes per source byte", f"{per_byte:.4f}", "< 0.01", per_byte < 0.01)
    slower = m["pty-writing"] / m["redirected-writing"]
    row("3 on a terminal", "prose", "pty, writing: time vs redirected, writing", f"{slower:.2f}x")
    esc_ms = 1000 * float(open("esc.median").read())
    row("3 on a terminal", "prose 1 GiB", "pty: Esc to the end of the process", f"{esc_ms:.0f} ms", "<= 100 ms", esc_ms <= 100)
    for entry in open("writing-endings.txt").read().split("\n"):
        if not entry:
            continue
        build, esc, term = entry.split()
        for name, seconds in (("Esc", esc), ("SIGTERM", term)):
            ms = 1000 * float(seconds)
            row("3 on a terminal", "prose 1 GiB, writing",
                f"pty: {name} to the end of the process" + (", baseline" if build == "baseline" else ""),
                f"{ms:.1f} ms", "<= 100 ms", ms <= 100)
budget = 4 * 1024
for entry in memory:
    corpus, kib = entry[0], int(entry[1])
    label = "2 GiB - 16 bytes" if corpus == "sparse" else corpus
    row("4 peak memory", label, "peak RSS vs 4 MiB", f"{kib / budget:.2f} ({kib} KiB)", "< 1", kib < budget)
    if len(entry) > 2:
        old = int(entry[2])
        row("4 peak memory", label, "peak RSS vs baseline", f"{kib / old:.2f}x ({old} KiB)", "<= 1.02x", kib <= old * 1.02)
row("4 peak memory", "prose", "peak RSS vs cat", f"{int(memory[0][1]) / int(rss_cat):.2f}x")
unchanged_by_line_feeds = {"prose", "short", "runs", "nul", "cr"}
for corpus in corpora:
    m = medians(f"case5-{corpus}.json")
    for measure, show, limit, filter_ in (("to /dev/null", "stratto", "limit", "filter"),
                                          ("to a pipe", "stratto-pipe", "limit-pipe", "filter-pipe")):
        ratio = m[show] / m[filter_]
        row("5 the filter", corpus, f"filter vs show mode, {measure}", f"{ratio:.2f}x", ">= 1.0x", ratio >= 1.0)
        row("5 the filter", corpus, f"filter vs limit, {measure}", f"{m[limit] / m[filter_]:.2f}x")
    ratio = m["filter"] / m["filter-l"]
    same = corpus in unchanged_by_line_feeds
    row("5 the filter", corpus, "filter -l vs filter" + ("" if same else " (more lines)"), f"{ratio:.2f}x",
        ">= 0.9x" if same else "", ratio >= 0.9 if same else None)
for entry in open("filter-memory.txt").read().split("\n"):
    if not entry:
        continue
    corpus, kib = entry.split()[0], int(entry.split()[1])
    label = "2 GiB - 16 bytes" if corpus == "sparse" else corpus
    row("5 the filter", label, "peak RSS vs 4 MiB", f"{kib / budget:.2f} ({kib} KiB)", "< 1", kib < budget)
m = medians("startup.json")
row("4 first prompt", "-", "start to first prompt and out, vs true", f"{m['stratto'] / m['true']:.2f}x")
if "baseline" in m:
    slower = m["stratto"] / m["baseline"]
    row("4 first prompt", "-", "start to first prompt and out, vs baseline", f"{slower:.2f}x", "<= 1.05x", slower <= 1.05)

# What was written by hand after the table, from "## Notes" on, stays.
notes = ""
try:
    with open(results) as f:
        old = f.read()
    if "\n## Notes" in old:
        notes = old[old.index("\n## Notes"):]
except FileNotFoundError:
    pass
with open(results, "w") as f:
    f.write("# Benchmark results\n\n")
    f.write(f"Written by `bench/run.sh`: {mib} MiB corpora, {runs}, medians; every ratio comes\n")
    f.write("from the same hyperfine runs of the program and its baselines, round after round.\n")
    f.write("Throughput is given relative to the limit (`bench/limit.cpp`, the conversion's byte work\n")
    f.write("alone): 1.00x is the limit's speed.\n")
    f.write("The 2 GiB case reads a sparse file of 2 GiB less 16 bytes, its size from before sizes went past 2^31, so that it compares with earlier runs.\n")
    f.write(f"Machine: {machine}.\n\n")
    f.write("| case | corpus | measure | result | target | met |\n|---|---|---|---|---|---|\n")
    f.write("\n".join(rows) + "\n")
    f.write(notes)
print(open(results).read())
EOF
