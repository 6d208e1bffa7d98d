"""The page against the native program on the sample, as D88 and as SCP.

    /usr/bin/python3 bench/web_benchmark.py [--page build-web/web/index.html] [--native build]

Prints the time from choosing the sample in the page (the file input's
change event) to its files shown (<body data-state="cut">: the status and
every file's link) and to the report shown (data-state="done"; the zip
comes before it), measured in the page, beside the wall time of the native
vorindal-cut on the same image (process start to exit), alone and followed
by d88info, and the ratio of the first to the native cut (the targets are 3 or less for the
D88, 5 or less for the SCP), of the medians and round by round. The page
and the native runs are interleaved in one run: each round, for each image,
loads the page afresh (a new worker, module and file system, as a person
opening it finds them) and runs it, and runs the native cut and the native
cut and d88info, the page first in one round and last in the next; each
native run is a fresh process onto new names in a new directory, so that the
machine's drift hits both alike. Medians with their quartiles, on all the
CPUs the run may use, on CPUs 0 and 1 and on CPU 0 (where it may use those;
the browser is started afresh on each set, so that all its processes keep
to it). A printed benchmark, not a test: nothing is asserted about the
numbers.
"""
import argparse
import json
import os
import shutil
import subprocess
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "web"))
import browser  # noqa: E402

RUNS = 9
TARGETS = {"sample.d88": 3, "sample.scp": 5}


def native_run(tree, image, with_report, scratch):
    """One native run in a new directory under `scratch`, in ms."""
    directory = tempfile.mkdtemp(dir=scratch)
    start = time.perf_counter()
    subprocess.run([os.path.join(tree, "cutter", "vorindal-cut"), image], cwd=directory,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if with_report:
        subprocess.run([os.path.join(tree, "d88info", "d88info"), image], cwd=directory,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def spread(values):
    """The median and the quartiles about it."""
    ordered = sorted(values)
    return ordered[len(ordered) // 2], ordered[len(ordered) // 4], ordered[(3 * len(ordered)) // 4]


def shown(values):
    median, lower, upper = spread(values)
    return f"{median:.1f} (quartiles {lower:.1f}-{upper:.1f})"


def cpu_sets():
    """(words, CPUs) for all the CPUs this process may use, 0 and 1, and 0."""
    allowed = os.sched_getaffinity(0)
    sets = [(f"all {len(allowed)} CPUs", allowed)]
    for words, chosen in (("2 CPUs (0 and 1, as taskset -c 0,1)", {0, 1}), ("1 CPU (0, as taskset -c 0)", {0})):
        if chosen <= allowed:
            sets.append((words, chosen))
    return sets


OBSERVE = """
    window.benchmark = {};
    document.getElementById('image-input').addEventListener('change',
        () => { window.benchmark = { chosen: performance.now() }; }, { capture: true });
    new MutationObserver(() => {
      const state = document.body.dataset.state;
      if (window.benchmark.chosen === undefined) return;
      if (state === 'cut' || state === 'done') window.benchmark.cut = window.benchmark.cut ?? performance.now();
      if (state === 'done') window.benchmark.done = window.benchmark.done ?? performance.now();
    }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
"""


def page_run(b, page, image):
    """(page cut ms, page done ms, steps) of one run on a page loaded afresh, or a failure."""
    b.get("file://" + os.path.abspath(page))
    # A person takes longer than this to choose a file; the module is
    # compiled while the page waits.
    time.sleep(1)
    b.run(OBSERVE)
    b.choose(image)
    ended = b.wait_done(os.path.basename(image))
    timing = b.run("return window.benchmark")
    if ended != "done" or "done" not in timing:
        return f"the page's run on {os.path.basename(image)} ended as {ended!r}"
    steps = json.loads(b.run("return document.body.dataset.steps"))
    return timing["cut"] - timing["chosen"], timing["done"] - timing["chosen"], steps


def measure(found, page, native, images, scratch):
    """{image: [(page cut ms, page done ms, steps, native cut ms, native cut and d88info ms)]}, or a failure."""
    b = browser.Browser(*found)
    timings = {image: [] for image in images}
    try:
        for round_number in range(RUNS):
            for image in images:
                page_first = round_number % 2 == 0
                if page_first:
                    in_page = page_run(b, page, image)
                cut = native_run(native, image, False, scratch)
                both = native_run(native, image, True, scratch)
                if not page_first:
                    in_page = page_run(b, page, image)
                if isinstance(in_page, str):
                    return in_page
                timings[image].append(in_page + (cut, both))
                time.sleep(0.2)
    finally:
        b.close()
    return timings


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page", default=os.path.join(root, "build-web", "web", "index.html"))
    parser.add_argument("--native", default=os.path.join(root, "build"))
    arguments = parser.parse_args()
    arguments.native = os.path.abspath(arguments.native)
    found, why = browser.find_browser()
    if not found:
        print(f"web benchmark skipped: {why}")
        return 0

    scratch = tempfile.mkdtemp(prefix="vorindal-web-bench-")
    allowed = os.sched_getaffinity(0)
    try:
        images = []
        for name, words in (("sample.d88", []), ("sample.scp", ["--format", "scp"])):
            path = os.path.join(scratch, name)
            subprocess.run([os.path.join(arguments.native, "testing", "vorindal-sample")] + words + [path], check=True)
            images.append(path)
        for words, cpus in cpu_sets():
            # The browser and every native run are started from here: they
            # keep to the set.
            os.sched_setaffinity(0, cpus)
            timings = measure(found, arguments.page, arguments.native, images, scratch)
            if isinstance(timings, str):
                print(timings)
                return 1
            print(f"== {words}: median of {RUNS} interleaved rounds each, milliseconds")
            for image, runs in timings.items():
                name = os.path.basename(image)
                cut_shown = spread([r[0] for r in runs])[0]
                done = spread([r[1] for r in runs])[0]
                cut = spread([r[3] for r in runs])[0]
                both = spread([r[4] for r in runs])[0]
                steps = runs[len(runs) // 2][2]
                print(f"{name} ({os.path.getsize(image):,} bytes)")
                print("  page, choosing the file to its files shown (the status and the list of files): "
                      + shown([r[0] for r in runs]))
                print("  page, choosing the file to the report shown: " + shown([r[1] for r in runs]))
                print("    steps of one run: " + ", ".join(f"{step} {took:.1f}" for step, took in steps.items()))
                print("  native vorindal-cut, process start to exit: " + shown([r[3] for r in runs]))
                print("  native vorindal-cut then d88info: " + shown([r[4] for r in runs]))
                print(f"  page (files shown) / native cut: {cut_shown / cut:.1f} (target {TARGETS[name]} or less); "
                      f"page (report shown) / native cut and d88info: {done / both:.1f}")
                print("  the same, round by round: " + shown([r[0] / r[3] for r in runs]) + "; "
                      + shown([r[1] / r[4] for r in runs]))
    finally:
        os.sched_setaffinity(0, allowed)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
