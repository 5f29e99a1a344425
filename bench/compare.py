#!/usr/bin/env python3
"""Times zolk against `cat IN > OUT`, against the copy floor (bench/line_floor --copy:
read a block, write it), against the line floor (bench/line_floor: read a
block, find each LF, look at the byte after it, write the block) and against
bench/zolk.awk on generated manuals in /dev/shm, interleaved (cat, copy,
floor, zolk, awk, cat, ...) so that the machine's drift hits all five alike,
and reports the medians of the per-round ratios. The copy floor is what
reading into a buffer and writing from it costs on this machine, before a
single byte is looked at; no program built that way, zolk included, can be
faster than it. Also reports zolk's peak resident memory on a small and a
large manual.

Each size is timed on the kinds of generated manual: prose, prose with a
long line right before every heading, whose cuts put the rule for a
character cut in two to work, and the prose in UTF-8, read with /U. On the
Shift_JIS kinds, awk and zolk must give the same bytes before anything is
timed.

With --before, a second zolk (an earlier build, or one built without the
32-byte line search) is timed in the same rounds, right after the first, and
the median of the per-round ratios of the two is reported; it must give the
same bytes.

With --small, the manuals users have: 100 KiB, 1 MiB and 8 MiB of prose
(unless --sizes and --kinds say otherwise), 200 rounds unless --rounds says
otherwise, where a run is mostly its fixed costs. Only cat and zolk (and the
--before zolk) are timed, taking turns at going first, each started straight
by posix_spawn rather than through subprocess, whose own cost would hide the
difference; the output is removed after each run, outside the timing. The
medians of the per-round ratios are reported. Pin it to one core for figures
that hold still:

  taskset -c 3 bench/compare.py --small --zolk build/default/zolk --bench build/default/bench \
                   --peak-rss build/default/tests/peak_rss [--before OTHER/zolk]

Everything is made in one scratch folder, which goes at the end, also when
the run fails or is stopped (Ctrl-C, SIGTERM, SIGHUP).

  bench/compare.py --zolk build/default/zolk --bench build/default/bench \
                   --peak-rss build/default/tests/peak_rss [--before OTHER/zolk]
"""
import argparse
import filecmp
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1024 * 1024
AT_REST_SECONDS = 2.5
HERE = os.path.dirname(os.path.abspath(__file__))


def peak_rss_kib(helper, argv, cwd):
    """zolk's own peak memory, measured by the small helper that starts it."""
    report = os.path.join(cwd, "rss.report")
    run([helper, report] + argv, cwd=cwd)
    kib, status = open(report).read().split()
    os.remove(report)
    if status != "0":
        sys.exit(f"{argv[0]} failed with status {status}")
    return int(kib)


def run(argv, cwd=None, stdout_path=None, env=None, cpu=None):
    """Runs argv; returns its wall time in seconds, and appends its processor
    time (user and system) to the list `cpu` when given."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    # A session of its own, so that a stop can end the child together with
    # any child of its (zolk under peak_rss): they must be gone before their
    # folder is removed, or they could write into it again.
    proc = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    except BaseException:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
        if stdout_path:
            out.close()
        raise
    seconds = time.perf_counter() - start
    if cpu is not None:
        cpu.append(usage.ru_utime + usage.ru_stime)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if stdout_path:
        out.close()
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {proc.returncode}")
    return seconds


def spawn_timed(argv, stdout_path, cpu):
    """Runs argv in the current folder, its output to stdout_path, as
    directly as Python can start a process; returns its wall time in seconds
    and appends its processor time to the list `cpu`."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions, setsid=True)
    try:
        _, status, usage = os.wait4(pid, 0)
    except BaseException:
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        raise
    seconds = time.perf_counter() - start
    cpu.append(usage.ru_utime + usage.ru_stime)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed with status {os.waitstatus_to_exitcode(status)}")
    return seconds


def time_small(directory, manual, output, zolk_argv, before_argv, rounds):
    """The rounds of --small: cat, zolk and the --before zolk, in turns."""
    cat = shutil.which("cat")
    cat_out = os.path.join(directory, "cat.out")
    runs = {"cat": ([cat, manual], cat_out), "zolk": (zolk_argv, os.devnull)}
    if before_argv:
        runs["before"] = (before_argv, os.devnull)
    times = {name: [] for name in runs}
    cpu = {name: [] for name in runs}
    names = list(runs)
    previous = os.getcwd()
    os.chdir(directory)
    try:
        for round_number in range(rounds):
            # Each goes first in turn: the one after writes into the pages the
            # one before has just given back, which is quicker.
            shift = round_number % len(names)
            for name in names[shift:] + names[:shift]:
                argv, stdout_path = runs[name]
                times[name].append(spawn_timed(argv, stdout_path, cpu[name]))
                remove(output)
                remove(cat_out)
    finally:
        os.chdir(previous)
    return times, cpu


def remove(path):
    if os.path.exists(path):
        os.remove(path)


KINDS = ("prose", "long-lines-before-headings", "utf8-prose")
# The kinds that are no Shift_JIS: zolk reads them with /U, and awk, which
# knows Shift_JIS alone, is timed but not compared.
UTF8_KINDS = ("utf8-prose",)


def make_manual(tool, size, directory, kind="prose"):
    """A manual as users have one, at rest: zolk watches a manual changed in
    the last two seconds for a write still under way, so the timing waits
    until it has been still for longer."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "MEBU.DOC")
    with open(path, "wb") as f:
        subprocess.run([tool, f"--kind={kind}", str(size), "1"], stdout=f, check=True)
    time.sleep(AT_REST_SECONDS)
    return path


def size_in_bytes(size):
    """A size as --sizes gives it: MiB, or KiB with a K after the number."""
    return int(size[:-1]) * 1024 if size.upper().endswith("K") else int(size) * MiB


def size_label(size):
    return f"{int(size[:-1])}KiB" if size.upper().endswith("K") else f"{int(size)}MiB"


def stop(signum, frame):
    """A stop by signal unwinds like any other end, so the scratch folder goes."""
    sys.exit(f"stopped by signal {signum}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zolk", required=True)
    parser.add_argument("--before", help="another zolk, timed alternately with the first")
    parser.add_argument("--bench", required=True, help="the folder with make_manual and line_floor")
    parser.add_argument("--peak-rss", required=True, help="the peak_rss helper of the test build")
    parser.add_argument("--awk", default=shutil.which("mawk") or "awk")
    parser.add_argument("--small", action="store_true",
                        help="the manuals users have: cat and zolk alone, 100K,1,8 and 200 rounds by default")
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--sizes",
                        help="manual sizes in MiB, or in KiB with a K after the number (100K)")
    parser.add_argument("--where", default="/dev/shm")
    parser.add_argument("--kinds",
                        help="the kinds of manual, of " + ", ".join(KINDS) +
                        " (a --before zolk must know /U for the UTF-8 kind)")
    args = parser.parse_args()
    if args.rounds is None:
        args.rounds = 200 if args.small else 9
    if args.sizes is None:
        args.sizes = "100K,1,8" if args.small else "64,256"
    if args.kinds is None:
        args.kinds = "prose" if args.small else ",".join(KINDS)
    kinds = args.kinds.split(",")
    if any(k not in KINDS for k in kinds):
        parser.error("--kinds takes " + ", ".join(KINDS))
    zolk = os.path.abspath(args.zolk)
    before = os.path.abspath(args.before) if args.before else None
    make_manual_tool = os.path.join(args.bench, "make_manual")
    floor = os.path.join(args.bench, "line_floor")
    awk_env = dict(os.environ, LC_ALL="C")
    awk_program = os.path.join(HERE, "zolk.awk")

    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    work = tempfile.mkdtemp(prefix="zolk-bench-", dir=args.where)
    try:
        rows = []
        for size, kind in [(s, k) for s in args.sizes.split(",") for k in kinds]:
            directory = os.path.join(work, f"{kind}-{size}")
            manual = make_manual(make_manual_tool, size_in_bytes(size), directory, kind)
            output = os.path.join(directory, "MEBU.OUT")
            cat_out = os.path.join(directory, "cat.out")
            floor_out = os.path.join(directory, "floor.out")
            copy_out = os.path.join(directory, "copy.out")
            awk_out = os.path.join(directory, "awk.out")

            zolk_argv = [zolk, "/D=A:"] + (["/U"] if kind in UTF8_KINDS else [])
            # The awk program must do the same job, byte for byte.
            before_argv = [before] + zolk_argv[1:] if before else None
            if before:
                run(before_argv, cwd=directory)
                before_out = os.path.join(directory, "before.out")
                os.replace(output, before_out)
            run(zolk_argv, cwd=directory)
            if before and not filecmp.cmp(output, before_out, shallow=False):
                sys.exit(f"the two zolks disagree on the {size_label(size)} {kind} manual")
            run([args.awk, "-f", awk_program, manual], stdout_path=awk_out, env=awk_env)
            if kind not in UTF8_KINDS and not filecmp.cmp(output, awk_out, shallow=False):
                sys.exit(f"awk and zolk disagree on the {size_label(size)} {kind} manual")
            # The floors must copy, or they would be no floors.
            run([floor, manual, floor_out])
            run([floor, "--copy", manual, copy_out])
            for path in (floor_out, copy_out):
                if not filecmp.cmp(manual, path, shallow=False):
                    sys.exit(f"line_floor changed the {size_label(size)} {kind} manual")

            if args.small:
                remove(output)
                times, cpu = time_small(directory, manual, output, zolk_argv, before_argv, args.rounds)
                rows.append((kind, size, {k: statistics.median(v) for k, v in times.items()},
                             statistics.median(z / c for z, c in zip(times["zolk"], times["cat"])),
                             statistics.median(z / c for z, c in zip(cpu["zolk"], cpu["cat"])),
                             statistics.median(b / c for b, c in zip(times["before"], times["cat"]))
                             if before else None,
                             statistics.median(z / b for z, b in zip(times["zolk"], times["before"]))
                             if before else None))
                shutil.rmtree(directory)
                continue
            times = {"cat": [], "copy": [], "floor": [], "zolk": [], "awk": [], "before": []}
            cpu = {"cat": [], "zolk": []}
            for round_number in range(args.rounds):
                for path in (output, cat_out, copy_out, floor_out, awk_out):
                    remove(path)
                times["cat"].append(run(["cat", manual], stdout_path=cat_out, cpu=cpu["cat"]))
                times["copy"].append(run([floor, "--copy", manual, copy_out]))
                times["floor"].append(run([floor, manual, floor_out]))
                # The two zolks take turns going first: the second writes into
                # the pages the first has just given back, which is quicker.
                order = ["zolk", "before"] if before else ["zolk"]
                if round_number % 2 == 1:
                    order.reverse()
                for name in order:
                    remove(output)
                    argv = zolk_argv if name == "zolk" else before_argv
                    times[name].append(run(argv, cwd=directory, cpu=cpu.get(name)))
                times["awk"].append(run([args.awk, "-f", awk_program, manual], stdout_path=awk_out, env=awk_env))
            zolk_per_cat = statistics.median(z / c for z, c in zip(times["zolk"], times["cat"]))
            cpu_per_cat = statistics.median(z / c for z, c in zip(cpu["zolk"], cpu["cat"]))
            floor_per_cat = statistics.median(f / c for f, c in zip(times["floor"], times["cat"]))
            copy_per_cat = statistics.median(f / c for f, c in zip(times["copy"], times["cat"]))
            zolk_per_copy = statistics.median(z / f for z, f in zip(times["zolk"], times["copy"]))
            awk_per_zolk = statistics.median(a / z for a, z in zip(times["awk"], times["zolk"]))
            zolk_per_before = (statistics.median(z / b for z, b in zip(times["zolk"], times["before"]))
                               if before else None)
            before_per_cat = (statistics.median(b / c for b, c in zip(times["before"], times["cat"]))
                              if before else None)
            rows.append((kind, size, {k: statistics.median(v) for k, v in times.items() if v}, copy_per_cat,
                         floor_per_cat, zolk_per_cat, zolk_per_copy, awk_per_zolk, cpu_per_cat,
                         before_per_cat, zolk_per_before))
            shutil.rmtree(directory)

        rss = []
        for size in args.sizes.split(",") if args.small else ("4", "256"):
            directory = os.path.join(work, f"rss{size}")
            make_manual(make_manual_tool, size_in_bytes(size), directory)
            rss.append((size, peak_rss_kib(os.path.abspath(args.peak_rss), [zolk, "/D=A:"], directory)))
            shutil.rmtree(directory)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if args.small:
        print(f"{'kind':<26} {'manual':>8} {'cat us':>8} {'zolk us':>8} {'zolk/cat':>8} {'cpu z/c':>7}"
              + (f" {'before us':>9} {'before/cat':>10} {'zolk/before':>11}" if before else ""))
        for kind, size, medians, zc, cc, bc, zb in rows:
            print(f"{kind:<26} {size_label(size):>8} {medians['cat'] * 1e6:8.0f} {medians['zolk'] * 1e6:8.0f}"
                  f" {zc:8.3f} {cc:7.2f}"
                  + (f" {medians['before'] * 1e6:9.0f} {bc:10.3f} {zb:11.3f}" if before else ""))
        print("(medians of per-round ratios over %d interleaved rounds, each program started by posix_spawn;"
              " cpu z/c: zolk's processor time, user and system, over cat's)" % args.rounds)
        for size, kib in rss:
            print(f"peak RSS of zolk on a {size_label(size)} manual: {kib} KiB")
        return

    print(f"{'kind':<26} {'manual':>8} {'cat s':>7} {'copy s':>7} {'floor s':>7} {'zolk s':>7} {'awk s':>7}"
          f" {'copy/cat':>8} {'floor/cat':>9} {'zolk/cat':>8} {'zolk/copy':>9} {'awk/zolk':>8} {'cpu z/c':>7}"
          + (f" {'before/cat':>10} {'zolk/before':>11}" if before else ""))
    for kind, size, medians, pc, fc, zc, zp, az, cc, bc, zb in rows:
        print(f"{kind:<26} {size_label(size):>8} {medians['cat']:7.3f} {medians['copy']:7.3f} {medians['floor']:7.3f}"
              f" {medians['zolk']:7.3f} {medians['awk']:7.3f} {pc:8.2f} {fc:9.2f} {zc:8.2f} {zp:9.2f}"
              f" {az:8.1f} {cc:7.2f}" + (f" {bc:10.2f} {zb:11.3f}" if before else ""))
    print("(medians of per-round ratios over %d interleaved rounds; cpu z/c: zolk's processor time,"
          " user and system, over cat's%s)" % (args.rounds, "; before: the zolk of --before" if before else ""))
    for size, kib in rss:
        print(f"peak RSS of zolk on a {size_label(size)} manual: {kib} KiB")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit("stopped")
