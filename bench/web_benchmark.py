"""The page against the native program on the sample, as D88 and as SCP.

    /usr/bin/python3 bench/web_benchmark.py [--page build-web/web/index.html] [--native build]

Prints the time from choosing the sample in the page (the file input's
change event) to its files shown (<body data-state="cut">: the status and
every file's link) and to the report and the zip shown (data-state="done"),
measured in the page, beside the wall time of the native vorindal-cut on
the same image (process start to exit), alone and followed by d88info, and
the ratio of the first to the native cut (the target is 5 or less). The
median of several runs each. A printed benchmark, not a test: nothing is
asserted about the numbers.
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

RUNS = 7


def native_run(tree, image, with_report):
    directory = tempfile.mkdtemp()
    try:
        name = os.path.basename(image)
        shutil.copyfile(image, os.path.join(directory, name))
        start = time.perf_counter()
        subprocess.run([os.path.join(tree, "cutter", "vorindal-cut"), name], cwd=directory,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if with_report:
            subprocess.run([os.path.join(tree, "d88info", "d88info"), name], cwd=directory,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return (time.perf_counter() - start) * 1000
    finally:
        shutil.rmtree(directory)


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
    try:
        images = []
        for name, words in (("sample.d88", []), ("sample.scp", ["--format", "scp"])):
            path = os.path.join(scratch, name)
            subprocess.run([os.path.join(arguments.native, "testing", "vorindal-sample")] + words + [path], check=True)
            images.append(path)
        b = browser.Browser(*found)
        timings = {}
        try:
            b.get("file://" + os.path.abspath(arguments.page))
            # A person takes longer than this to choose a file; the module is
            # compiled while the page waits.
            time.sleep(1)
            b.run("""
                window.benchmark = {};
                document.getElementById('image-input').addEventListener('change',
                    () => { window.benchmark = { chosen: performance.now() }; }, { capture: true });
                new MutationObserver(() => {
                  const state = document.body.dataset.state;
                  if (window.benchmark.chosen === undefined) return;
                  if (state === 'cut' || state === 'done') window.benchmark.cut = window.benchmark.cut ?? performance.now();
                  if (state === 'done') window.benchmark.done = window.benchmark.done ?? performance.now();
                }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
            """)
            for image in images:
                runs = []
                for _ in range(RUNS):
                    b.choose(image)
                    ended = b.wait_done(os.path.basename(image))
                    timing = b.run("return window.benchmark")
                    if ended != "done" or "done" not in timing:
                        print(f"the page's run on {os.path.basename(image)} ended as {ended!r}")
                        return 1
                    runs.append((timing["cut"] - timing["chosen"], timing["done"] - timing["chosen"],
                                 json.loads(b.run("return document.body.dataset.steps"))))
                    time.sleep(0.2)
                timings[image] = runs
        finally:
            b.close()
        print(f"== median of {RUNS} runs each, milliseconds")
        for image, runs in timings.items():
            name = os.path.basename(image)
            cut_shown = statistics.median(r[0] for r in runs)
            done = statistics.median(r[1] for r in runs)
            steps = runs[len(runs) // 2][2]
            cut = statistics.median(native_run(arguments.native, image, False) for _ in range(RUNS))
            both = statistics.median(native_run(arguments.native, image, True) for _ in range(RUNS))
            print(f"{name} ({os.path.getsize(image):,} bytes)")
            print(f"  page, choosing the file to its files shown (the status and the list of files): {cut_shown:.1f}")
            print(f"  page, choosing the file to the report and the zip shown: {done:.1f}")
            print("    steps of one run: " + ", ".join(f"{step} {took:.1f}" for step, took in steps.items()))
            print(f"  native vorindal-cut, process start to exit: {cut:.1f}")
            print(f"  native vorindal-cut then d88info: {both:.1f}")
            print(f"  page (files shown) / native cut: {cut_shown / cut:.1f} (target 5 or less); "
                  f"page (report shown) / native cut and d88info: {done / both:.1f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
