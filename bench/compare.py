#!/usr/bin/env python3
"""Times thumbwell-cli against the bare decode (thumbwell-floor) and the tools users pick instead.

    bench/compare.py [--install] [--rounds N] [--photos DIR]... [--no-corpus] [--tools a,b,...]

Builds what is needed (build-bench/, Release), makes the photo-like corpus (build/bench-corpus/)
and then, for several rounds, runs every tool on a fresh copy of each batch: the copy is made and
flushed to disk before the clock starts, so every tool starts from the same state of the page
cache and thumbwell-cli's replacement of the files has no earlier writes to wait for. The order
of the tools rotates from round to round, so a machine that gets busier or quieter affects all of
them alike. Each tool's output is checked to be SIZE x SIZE JPEGs, one per input.

Per tool and batch it prints the median wall time over the rounds, files per second, the median
CPU time (user + system, of the tool and its children), the peak resident memory (the largest
ru_maxrss of any of its processes, from wait4), and the ratios of wall time, CPU time and peak
memory to the floor's.
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")
TOOL_PACKAGES = ["libvips-tools", "imagemagick", "graphicsmagick", "python3-pil"]
BUILD_PACKAGES = ["build-essential", "cmake", "pkg-config", "libjpeg62-turbo-dev", "liblcms2-dev",
                  "libbenchmark-dev"]


def log(text):
    print(text, file=sys.stderr, flush=True)


def install(packages):
    missing = []
    for package in packages:
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                capture_output=True, text=True).stdout
        if status != "install ok installed":
            missing.append(package)
    if not missing:
        return
    log("installing: " + " ".join(missing))
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=env)


def build(build_dir, jobs):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                        "-DTHUMBWELL_WINDOW=OFF", "-DTHUMBWELL_TESTS=OFF", "-DTHUMBWELL_BENCH=ON"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "thumbwell-floor",
                    "thumbwell-corpus", "thumbwell-cli"], check=True, stdout=subprocess.DEVNULL)


def jpeg_size(path):
    """(width, height) from the frame header of a JPEG file, or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


def python_with_pillow():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import PIL"],
                                        capture_output=True).returncode == 0:
            return candidate
    return None


class Tool:
    """One way to turn a folder of JPEGs into padded square thumbnails.

    commands(files, out) gives the command lines that do the whole batch, run one after another
    under one clock; outputs(files, out) the files they leave.
    """

    def __init__(self, name, how, commands, in_place=False, relative=False, together=False):
        self.name, self.how, self.commands, self.in_place = name, how, commands, in_place
        # The commands run at once rather than one after another.
        self.together = together
        # Run in the folder of the copies and given their bare names (gm mogrify puts the path
        # it was given under its output directory).
        self.relative = relative

    def outputs(self, files, out):
        if self.in_place:
            return files
        return [os.path.join(out, os.path.basename(f)) for f in files]


def make_tools(build_dir, size, padding):
    edge = size - 2 * padding
    tools = []
    floor = os.path.join(build_dir, "bench", "thumbwell-floor")
    driver = os.path.join(build_dir, "src", "driver", "thumbwell-cli")
    tools.append(Tool("floor", "thumbwell-floor: read and decode only, one process for the batch",
                      lambda files, out: [[floor, "--size", str(size), "--padding", str(padding)]
                                          + files]))
    def halves(files):
        # Two shares of about equal bytes, as two processes on two processors would get.
        shares = ([], [])
        sizes = [0, 0]
        for f in sorted(files, key=os.path.getsize, reverse=True):
            i = 0 if sizes[0] <= sizes[1] else 1
            shares[i].append(f)
            sizes[i] += os.path.getsize(f)
        return [s for s in shares if s]
    tools.append(Tool("floor-x2", "thumbwell-floor as two processes at once, each on half of the "
                      "batch's bytes: the floor on two processors",
                      lambda files, out: [[floor, "--size", str(size), "--padding", str(padding)]
                                          + half for half in halves(files)], together=True))
    tools.append(Tool("thumbwell", "thumbwell-cli with the window's defaults (border C0C0C0, "
                      "width 1), files replaced in place, one process for the batch, as many "
                      "worker threads as processors",
                      lambda files, out: [[driver, "--size", str(size), "--padding", str(padding)]
                                          + files], in_place=True))
    tools.append(Tool("thumbwell-j1", "the same with one worker thread (-j 1); its committing "
                      "thread still writes while the worker decodes the next file",
                      lambda files, out: [[driver, "-j", "1", "--size", str(size), "--padding",
                                           str(padding)] + files], in_place=True))
    tools.append(Tool("thumbwell-full", "thumbwell-cli --full-decode: libjpeg decodes every "
                      "coefficient, the AC scans of progressive files at an eighth included, and "
                      "single scans too (what the DC-only decode and our own decoder at an eighth "
                      "save)",
                      lambda files, out: [[driver, "--full-decode", "--size", str(size),
                                           "--padding", str(padding)] + files], in_place=True))

    if shutil.which("vipsthumbnail") and shutil.which("vips"):
        def vips(files, out):
            # vipsthumbnail fits the batch in one process; it cannot pad, so each thumbnail is then
            # centred on the white square by `vips gravity`, one process a file.
            fitted = [os.path.join(out, os.path.splitext(os.path.basename(f))[0] + ".v")
                      for f in files]
            commands = [["vipsthumbnail", "-s", str(edge), "-o", os.path.join(out, "%s.v")] + files]
            for f, v in zip(files, fitted):
                commands.append(["vips", "gravity", v,
                                 os.path.join(out, os.path.basename(f)) + "[Q=90,strip]", "centre",
                                 str(size), str(size), "--extend", "background", "--background",
                                 "255"])
            return commands
        tools.append(Tool("vips", f"vipsthumbnail -s {edge} (whole batch, one process) to .v, "
                          f"then vips gravity ... centre {size} {size} --extend background "
                          "--background 255 (one process a file), Q=90", vips))
        tools.append(Tool("vips-fit-only", f"vipsthumbnail -s {edge} -o %s.jpg[Q=90,strip], whole "
                          "batch in one process; fits only, no padding (not a square: for scale)",
                          lambda files, out: [["vipsthumbnail", "-s", str(edge), "-o",
                                               os.path.join(out, "%s.jpg[Q=90,strip]")] + files]))

    magick = shutil.which("magick")
    mogrify = [magick, "mogrify"] if magick else ([shutil.which("mogrify")]
                                                  if shutil.which("mogrify") else None)
    if mogrify:
        args = ["-define", f"jpeg:size={edge}x{edge}", "-auto-orient", "-thumbnail",
                f"{edge}x{edge}", "-background", "white", "-gravity", "center", "-extent",
                f"{size}x{size}", "-quality", "90"]
        tools.append(Tool("imagemagick", "mogrify -path OUT " + " ".join(args) + " FILES (whole "
                          "batch in one process; the size hint makes libjpeg decode at the scale "
                          "thumbwell uses)", lambda files, out: [mogrify + ["-path", out] + args
                                                                 + files]))

    if shutil.which("gm"):
        args = ["-size", f"{edge}x{edge}", "-auto-orient", "-thumbnail", f"{edge}x{edge}",
                "-background", "white", "-gravity", "center", "-extent", f"{size}x{size}",
                "-quality", "90"]
        tools.append(Tool("graphicsmagick", "gm mogrify -output-directory OUT " + " ".join(args)
                          + " FILES (whole batch in one process; -size is the decode hint)",
                          lambda files, out: [["gm", "mogrify", "-output-directory", out] + args
                                              + [os.path.basename(f) for f in files]],
                          relative=True))

    python = python_with_pillow()
    if python:
        script = os.path.join(BENCH, "pillow_thumbnails.py")
        tools.append(Tool("pillow", "bench/pillow_thumbnails.py: draft + exif_transpose + "
                          f"thumbnail + paste on a {size}x{size} canvas, quality 90, whole batch "
                          "in one process",
                          lambda files, out: [[python, script, str(size), str(padding), out]
                                              + files]))
    return tools


def fresh_copy(files, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "in"))
    os.makedirs(os.path.join(folder, "out"))
    copies = []
    for i, f in enumerate(files):
        # Numbered, so that photographs from different folders never share a name.
        copy = os.path.join(folder, "in", f"{i:04d}-{os.path.basename(f)}")
        shutil.copyfile(f, copy)
        copies.append(copy)
    os.sync()
    return copies, os.path.join(folder, "out")


def run_timed(commands, errors, cwd, together=False):
    """Runs the commands one after another, or all at once; (wall s, cpu s, peak KiB, failure or
    None). The peak is the largest of any one process's."""
    peak = 0
    cpu = 0.0
    start = time.perf_counter()
    groups = [commands] if together else [[argv] for argv in commands]
    for group in groups:
        processes = [subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=errors, cwd=cwd)
                     for argv in group]
        failure = None
        for argv, process in zip(group, processes):
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            peak = max(peak, usage.ru_maxrss)
            cpu += usage.ru_utime + usage.ru_stime
            if process.returncode != 0 and failure is None:
                failure = f"{os.path.basename(argv[0])} exited with {process.returncode}"
        if failure:
            return 0, 0, 0, failure
    return time.perf_counter() - start, cpu, peak, None


def measure(batch_name, files, tools, rounds, work, size):
    results = {tool.name: {"wall": [], "cpu": [], "peak": [], "failure": None} for tool in tools}
    for r in range(rounds):
        order = tools[r % len(tools):] + tools[:r % len(tools)]
        for tool in order:
            result = results[tool.name]
            if result["failure"]:
                continue
            copies, out = fresh_copy(files, os.path.join(work, tool.name))
            with tempfile.TemporaryFile() as errors:
                cwd = os.path.dirname(copies[0]) if tool.relative else None
                wall, cpu, peak, failure = run_timed(tool.commands(copies, out), errors, cwd,
                                                     tool.together)
                if failure is None and not tool.name.startswith("floor"):
                    wrong = [o for o in tool.outputs(copies, out)
                             if not os.path.exists(o) or (tool.name != "vips-fit-only"
                                                          and jpeg_size(o) != (size, size))]
                    if wrong:
                        failure = f"{len(wrong)} outputs missing or not {size}x{size}"
                if failure:
                    errors.seek(0)
                    detail = errors.read().decode(errors="replace").strip().splitlines()
                    result["failure"] = failure + (f": {detail[-1]}" if detail else "")
                    log(f"  {batch_name}: {tool.name} failed: {result['failure']}")
                    continue
            result["wall"].append(wall)
            result["cpu"].append(cpu)
            result["peak"].append(peak)
            log(f"  round {r + 1}/{rounds} {tool.name:15s} {wall:7.3f} s  {peak / 1024:7.1f} MiB")
    shutil.rmtree(work, ignore_errors=True)
    return results


def table(batch_name, files, tools, results, rounds, size, padding):
    megapixels = 0.0
    for f in files:
        dims = jpeg_size(f)
        if dims:
            megapixels += dims[0] * dims[1] / 1e6
    megabytes = sum(os.path.getsize(f) for f in files) / 1e6
    lines = [f"### {batch_name}: {len(files)} files, {megapixels:.0f} megapixels, "
             f"{megabytes:.1f} MB; size {size}, padding {padding}; median of {rounds} rounds", "",
             "| tool | wall s | files/s | cpu s | peak MiB | time / floor | cpu / floor "
             "| memory / floor | time / floor-x2 | cpu / floor-x2 |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    floor = results.get("floor")
    floor_wall = statistics.median(floor["wall"]) if floor and floor["wall"] else None
    floor_cpu = statistics.median(floor["cpu"]) if floor and floor["cpu"] else None
    floor_peak = max(floor["peak"]) if floor and floor["peak"] else None
    pair = results.get("floor-x2")
    pair_wall = statistics.median(pair["wall"]) if pair and pair["wall"] else None
    pair_cpu = statistics.median(pair["cpu"]) if pair and pair["cpu"] else None
    for tool in tools:
        result = results[tool.name]
        if result["failure"] or not result["wall"]:
            lines.append(f"| {tool.name} | failed: {result['failure']} | | | | | | | | |")
            continue
        wall = statistics.median(result["wall"])
        cpu = statistics.median(result["cpu"])
        peak = max(result["peak"])
        time_ratio = f"{wall / floor_wall:.2f}" if floor_wall else "-"
        cpu_ratio = f"{cpu / floor_cpu:.2f}" if floor_cpu else "-"
        memory_ratio = f"{peak / floor_peak:.2f}" if floor_peak else "-"
        pair_time = f"{wall / pair_wall:.2f}" if pair_wall else "-"
        pair_cpu_ratio = f"{cpu / pair_cpu:.2f}" if pair_cpu else "-"
        lines.append(f"| {tool.name} | {wall:.3f} | {len(files) / wall:.1f} | {cpu:.3f} | "
                     f"{peak / 1024:.1f} | {time_ratio} | {cpu_ratio} | {memory_ratio} | "
                     f"{pair_time} | {pair_cpu_ratio} |")
    return "\n".join(lines)


def jpeg_files(folder):
    found = []
    for base, _, names in os.walk(folder):
        for name in sorted(names):
            if name.lower().endswith((".jpg", ".jpeg", ".jpe", ".jfif")):
                found.append(os.path.join(base, name))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--install", action="store_true",
                        help="apt-get install the build needs and the other tools when missing")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--size", type=int, default=200)
    parser.add_argument("--padding", type=int, default=10)
    parser.add_argument("--photos", action="append", default=[], metavar="DIR",
                        help="a folder of real photographs, measured as a batch of its own "
                             "(may be given more than once)")
    parser.add_argument("--no-corpus", action="store_true",
                        help="skip the generated corpus (and its baseline half)")
    parser.add_argument("--corpus", default=os.path.join(ROOT, "build", "bench-corpus"))
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--work", default=None,
                        help="where the fresh copies go (default BUILD_DIR/bench-run; keep it on "
                             "a disk, not tmpfs, or thumbwell's fsync costs nothing)")
    parser.add_argument("--tools", default=None,
                        help="comma-separated subset of: floor, thumbwell, thumbwell-j1, vips, "
                             "vips-fit-only, imagemagick, graphicsmagick, pillow")
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    if args.install:
        install(BUILD_PACKAGES + TOOL_PACKAGES)
    if not args.no_build:
        log("building ...")
        build(args.build_dir, args.jobs)

    batches = []
    if not args.no_corpus:
        subprocess.run([os.path.join(BENCH, "make_corpus.sh"), "--generator",
                        os.path.join(args.build_dir, "bench", "thumbwell-corpus"), args.corpus],
                       check=True, stdout=sys.stderr)
        with open(os.path.join(args.corpus, "corpus.list")) as listing:
            names = [line.strip() for line in listing if line.strip()]
        corpus = [os.path.join(args.corpus, name) for name in names]
        batches.append(("corpus", corpus))
        # Camera batches are mostly baseline files, where the decode is cheapest and everything
        # around it weighs most.
        batches.append(("corpus, baseline files only",
                        [f for f in corpus if "-baseline" in os.path.basename(f)]))
    for folder in args.photos:
        files = jpeg_files(folder)
        if not files:
            sys.exit(f"no JPEG files in {folder}")
        batches.append((f"photos in {folder}", files))

    tools = make_tools(args.build_dir, args.size, args.padding)
    if args.tools:
        wanted = args.tools.split(",")
        tools = [t for t in tools if t.name in wanted or t.name.startswith("floor")]
    missing = {"vips", "imagemagick", "graphicsmagick", "pillow"} - {t.name for t in tools}
    if missing and not args.tools:
        log("not installed (bench/compare.py --install adds them): " + ", ".join(sorted(missing)))

    work = args.work or os.path.join(args.build_dir, "bench-run")
    load_before = os.getloadavg()[0]
    reports = []
    for name, files in batches:
        log(f"{name}: {len(files)} files, {args.rounds} rounds of {len(tools)} tools")
        results = measure(name, files, tools, args.rounds, work, args.size)
        reports.append(table(name, files, tools, results, args.rounds, args.size, args.padding))
    load_after = os.getloadavg()[0]

    print()
    print("\n\n".join(reports))
    print()
    print(f"{os.cpu_count()} CPUs; load average {load_before:.2f} before, {load_after:.2f} after.")
    print("How each tool ran:")
    for tool in tools:
        print(f"- {tool.name}: {tool.how}")


if __name__ == "__main__":
    main()
