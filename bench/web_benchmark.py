"""The page against the native program on the sample, one run of each.

    /usr/bin/python3 bench/web_benchmark.py [--page build-web/web/index.html] [--native build]

Prints the time from choosing the sample in the page (the file input's
change event) to <body data-state="done">, measured in the page, and the
wall time of the native vorindal-cut on the same image (process start to
exit), alone and followed by d88info and d88info --json, which the page
runs too. A printed benchmark, not a test: nothing is asserted about the
numbers.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "web"))
import browser  # noqa: E402


def native_run(tree, image, with_report):
    directory = tempfile.mkdtemp()
    try:
        name = os.path.basename(image)
        shutil.copyfile(image, os.path.join(directory, name))
        start = time.perf_counter()
        subprocess.run([os.path.join(tree, "cutter", "vorindal-cut"), name], cwd=directory,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if with_report:
            for words in ([name], ["--json", name]):
                subprocess.run([os.path.join(tree, "d88info", "d88info")] + words, cwd=directory,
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
        sample = os.path.join(scratch, "sample.d88")
        subprocess.run([os.path.join(arguments.native, "testing", "vorindal-sample"), sample], check=True)
        b = browser.Browser(*found)
        try:
            b.driver.get("file://" + os.path.abspath(arguments.page))
            # A person takes longer than this to choose a file; the module is
            # compiled while the page waits.
            time.sleep(1)
            b.driver.execute_script("""
                window.benchmark = {};
                document.getElementById('image-input').addEventListener('change',
                    () => { window.benchmark.chosen = performance.now(); }, { capture: true });
                new MutationObserver(() => {
                  if (document.body.dataset.state === 'done' && window.benchmark.chosen !== undefined)
                    window.benchmark.done = window.benchmark.done ?? performance.now();
                }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
            """)
            b.choose(sample)
            ended = b.wait_done("sample.d88")
            timing = b.driver.execute_script("return window.benchmark")
            steps = json.loads(b.driver.execute_script("return document.body.dataset.steps"))
        finally:
            b.close()
        if ended != "done" or "done" not in timing:
            print(f"the page's run ended as {ended!r}")
            return 1
        page = timing["done"] - timing["chosen"]
        cut = native_run(arguments.native, sample, False)
        both = native_run(arguments.native, sample, True)
        print("== the sample, one run each, milliseconds")
        print(f"  page, choosing the file to data-state=done (cut, report, facts, zip): {page:.1f}")
        for name, took in steps.items():
            print(f"    of which {name}: {took:.1f}")
        print(f"  native vorindal-cut, process start to exit: {cut:.1f}")
        print(f"  native vorindal-cut, d88info and d88info --json, as the page runs them: {both:.1f}")
        print(f"== ratio page / native cut: {page / cut:.1f}; page / the three native runs: {page / both:.1f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
