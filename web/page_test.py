"""The page in a real browser, opened from file://, against the native build.

    /usr/bin/python3 web/page_test.py [--page build-web/web/index.html] [--native build]

Makes the sample and the README's damaged and marked copies with the native
build's vorindal-sample, a truncated copy, a file that is no disk image, and
an image in another format where a writer for one is there; runs the native
vorindal-cut and d88info on each in a directory of their own; then chooses
each file in the page, one after the other, and holds what the page shows
against what the programs wrote: the status, the messages (decoded), every
file's bytes behind its link and in the zip, the outcome of each file, and
d88info's report. Fails on any request outside the page's own file, and on
any Content-Security-Policy violation. Screenshots of each state go to
build-web/screenshots/.
"""
import argparse
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

# Notes the longest gap between two animation frames until told to stop: a
# page that freezes while it runs shows it here (printed, not asserted).
FRAME_WATCH = """
    window.frameWatch = { longest: 0, stop: false };
    let last = performance.now();
    const tick = now => {
      window.frameWatch.longest = Math.max(window.frameWatch.longest, now - last);
      last = now;
      if (!window.frameWatch.stop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
"""

# Byte offsets of the README's recipes: the header byte R of the driver
# block's first sector (3 becomes 9), and the status byte of its second
# sector (0xB0: data CRC error).
DAMAGED = (178722, 0x09)
MARKED = (179768, 0xB0)
# Ends the sample 500 bytes into the data of the driver block's last sector.
TRUNCATED_LENGTH = 182356
LARGE_LENGTH = 256 << 20


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def run(command, cwd):
    """Runs a program with stdout and stderr into one pipe, as `2>&1`
    would: the bytes in the order the program wrote them."""
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode, done.stdout


def place(image, directory, name):
    try:
        os.link(image, os.path.join(directory, name))  # the large image is not copied
    except OSError:
        shutil.copyfile(image, os.path.join(directory, name))


def native(tree, image, scratch):
    """What the native programs make of `image`, run as the page runs them:
    in a fresh directory holding only the image, named as the page names it."""
    directory = tempfile.mkdtemp(dir=scratch)
    name = os.path.basename(image)
    place(image, directory, name)
    status, output = run([os.path.join(tree, "cutter", "vorindal-cut"), name], directory)
    # Once more in a directory of its own, for its standard error alone.
    again = tempfile.mkdtemp(dir=scratch)
    place(image, again, name)
    stderr = subprocess.run([os.path.join(tree, "cutter", "vorindal-cut"), name], cwd=again,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr
    files = {}
    for entry in sorted(os.listdir(directory)):
        if entry != name:
            with open(os.path.join(directory, entry), "rb") as f:
                files[entry] = f.read()
    report_status, report = run([os.path.join(tree, "d88info", "d88info"), name], directory)
    return {"status": status, "output": output, "stderr": stderr, "files": files, "report_status": report_status, "report": report}


def write_copy(source, target, change=None, length=None):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    if change is not None:
        offset, value = change
        check(offset < len(data), f"{source} is shorter than offset {offset}")
        data[offset] = value
    if length is not None:
        check(length <= len(data), f"{source} is shorter than {length} bytes")
        del data[length:]
    with open(target, "wb") as f:
        f.write(data)


def other_format_image(tree, scratch):
    """An image in a format other than D88 that the programs read: the
    sample as IMD, from the project's own sample writer (or the file
    VORINDAL_OTHER_FORMAT_IMAGE names). Fails loudly when it cannot be made
    or the native cutter does not cut it whole."""
    path = os.environ.get("VORINDAL_OTHER_FORMAT_IMAGE")
    if not path:
        path = os.path.join(scratch, "sample.imd")
        subprocess.run([os.path.join(tree, "testing", "vorindal-sample"), "--format", "imd", path], check=True)
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        raise RuntimeError(f"no image at {path}")
    result = native(tree, path, scratch)
    if result["status"] != 0 or len(result["files"]) != 10:
        raise RuntimeError(f"the native cutter does not cut {os.path.basename(path)} whole (status {result['status']})")
    return path, None


def page_state(b):
    return b.driver.execute_script("""
        const links = [...document.querySelectorAll('#files a')].map(a => ({
          name: a.getAttribute('download'), href: a.href, text: a.textContent,
          outcome: a.closest('li').dataset.outcome, item: a.closest('li').textContent }));
        const zip = document.getElementById('zip');
        return {
          state: document.body.dataset.state,
          status: document.getElementById('status').dataset.status,
          statusText: document.getElementById('status').textContent,
          messages: document.getElementById('messages').textContent,
          stderr: [...document.querySelectorAll('#messages .stderr')].map(e => e.textContent).join(''),
          report: document.getElementById('report').textContent,
          reportInDetails: document.getElementById('report').closest('details') !== null,
          links,
          zip: zip.hidden ? null : zip.href,
          zipName: zip.getAttribute('download'),
        };
    """)


def check_case(b, case, expected):
    state = page_state(b)
    check(state["state"] == "done", f"data-state is {state['state']}: {state['statusText']}")
    check(state["status"] == str(expected["status"]),
          f"data-status {state['status']}, the native status {expected['status']}")
    check(state["statusText"].startswith(f"exit status {expected['status']}: {case['words']}"),
          f"status line {state['statusText']!r}")
    check(state["messages"] == expected["output"].decode("shift_jis"),
          f"#messages differs from the native output:\n{state['messages']!r}\n{expected['output'].decode('shift_jis')!r}")
    check(state["stderr"] == expected["stderr"].decode("shift_jis"),
          f"the lines #messages marks as standard error differ from the native stderr: {state['stderr']!r}")
    check(state["reportInDetails"], "#report is not inside a <details>")
    check(state["report"] == expected["report"].decode("shift_jis"), "#report differs from the native d88info's output")

    links = {link["name"]: link for link in state["links"]}
    check(len(links) == len(state["links"]), "two links of one name")
    check(sorted(links) == sorted(expected["files"]),
          f"links {sorted(links)}, the native cut's files {sorted(expected['files'])}")
    for name, link in links.items():
        check(link["href"].startswith("blob:"), f"{name}: link is not a blob URL")
        check(b.fetch_bytes(link["href"]) == expected["files"][name], f"{name}: the link's bytes differ from the native file")
        check(f"{len(expected['files'][name]):,} bytes" in link["item"], f"{name}: no size in {link['item']!r}")
        want = case["outcomes"].get(name, "whole")
        check(link["outcome"] == want, f"{name}: outcome {link['outcome']!r}, expected {want!r}")
    not_cut = b.driver.execute_script(
        "return [...document.querySelectorAll('#files li[data-outcome=\"not-cut\"]')].map(li => li.textContent)")
    check(len(not_cut) == len(case.get("not_cut", [])) and
          all(any(text.startswith(name + " ") for text in not_cut) for name in case.get("not_cut", [])),
          f"blocks listed as not cut: {not_cut}")
    for name, text in case.get("outcome_words", {}).items():
        check(text in links[name]["item"], f"{name}: {text!r} not in {links[name]['item']!r}")

    if expected["files"]:
        check(state["zip"] is not None and state["zip"].startswith("blob:"), "no zip link")
        check(state["zipName"] == "vorindal-cut-files.zip", f"zip named {state['zipName']!r}")
        archive = zipfile.ZipFile(io.BytesIO(b.fetch_bytes(state["zip"])))
        check(archive.testzip() is None, "the zip fails its CRC check")
        entries = {info.filename: archive.read(info) for info in archive.infolist()}
        check(entries == expected["files"], f"the zip holds {sorted(entries)}, not the native files")
    else:
        check(state["zip"] is None, "a zip link with no files")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page", default=os.path.join(root, "build-web", "web", "index.html"))
    parser.add_argument("--native", default=os.path.join(root, "build"), help="the native build tree")
    parser.add_argument("--screenshots", default=os.path.join(root, "build-web", "screenshots"))
    arguments = parser.parse_args()
    arguments.native = os.path.abspath(arguments.native)

    found, why = browser.find_browser()
    if not found:
        # In CI the browser is installed first: not finding it is a failure.
        if os.environ.get("CI"):
            print(f"web: {why}")
            return 1
        print(f"web: skipped: {why}")
        print("0 passed, 0 failed, 1 skipped")
        return 0
    for path in (arguments.page, os.path.join(arguments.native, "cutter", "vorindal-cut")):
        if not os.path.isfile(path):
            raise SystemExit(f"page_test: {path} is missing (build it first)")

    shutil.rmtree(arguments.screenshots, ignore_errors=True)  # none of an earlier run
    os.makedirs(arguments.screenshots)
    scratch = tempfile.mkdtemp(prefix="vorindal-web-test-")
    passed, failed, skipped = 0, 0, 0
    try:
        images = os.path.join(scratch, "images")
        os.makedirs(images)
        sample = os.path.join(images, "sample.d88")
        subprocess.run([os.path.join(arguments.native, "testing", "vorindal-sample"), sample], check=True)
        write_copy(sample, os.path.join(images, "damaged.d88"), change=DAMAGED)
        write_copy(sample, os.path.join(images, "marked.d88"), change=MARKED)
        write_copy(sample, os.path.join(images, "truncated.d88"), length=TRUNCATED_LENGTH)
        with open(os.path.join(images, "notes.txt"), "wb") as f:
            f.write(b"This is a text file, not a disk image.\n" * 200)
        # As large as the reader spools from a pipe: the sample, then zeros
        # (sparse on disk).
        write_copy(sample, os.path.join(images, "large.d88"))
        os.truncate(os.path.join(images, "large.d88"), LARGE_LENGTH)

        cases = [
            {"name": "sample", "file": "sample.d88", "words": "all ten blocks cut in full", "outcomes": {}},
            {"name": "damaged", "file": "damaged.d88", "words": "the disk was recognised", "outcomes": {},
             "not_cut": ["OPMDRV"]},
            {"name": "marked", "file": "marked.d88", "words": "the disk was recognised",
             "outcomes": {"OPMDRV": "read-error"}, "outcome_words": {"OPMDRV": "read error recorded"}},
            {"name": "truncated", "file": "truncated.d88", "words": "the disk was recognised",
             "outcomes": {"OPMDRV": "partial"}, "outcome_words": {"OPMDRV": "partial: 3572 of 4096 bytes kept"}},
            {"name": "dropped", "file": "sample.d88", "drop_as": "dropped.d88", "words": "all ten blocks cut in full",
             "outcomes": {}},
            {"name": "not-a-disk", "file": "notes.txt", "words": "not the disk this tool cuts", "outcomes": {}},
            {"name": "large", "file": "large.d88", "words": "all ten blocks cut in full", "outcomes": {},
             "watch_frames": True},
        ]
        other, why_not = other_format_image(arguments.native, scratch)
        if other:
            cases.append({"name": "other-format", "file": other, "words": "all ten blocks cut in full", "outcomes": {}})
        else:
            print(f"SKIP other-format: {why_not}")
            skipped += 1

        expected_statuses = {"sample": 0, "dropped": 0, "damaged": 2, "marked": 2, "truncated": 2, "not-a-disk": 0, "large": 0}
        b = browser.Browser(*found)
        try:
            page_url = "file://" + os.path.abspath(arguments.page)
            b.driver.get(page_url)
            b.requests()  # the browser's own start-up pages before ours
            b.driver.get(page_url)
            b.driver.save_screenshot(os.path.join(arguments.screenshots, "0-chosen-nothing.png"))
            try:
                # The file input has a label and is the first stop of the Tab key.
                labels = b.driver.execute_script("return document.getElementById('image-input').labels.length")
                check(labels == 1, f"#image-input has {labels} labels")
                b.driver.find_element("tag name", "body").send_keys(Keys.TAB)
                focused = b.driver.execute_script("return document.activeElement.id")
                check(focused == "image-input", f"Tab reaches {focused!r} first")
                print("ok the file input is labelled and reached with Tab")
                passed += 1
            except Failure as failure:
                print(f"FAIL keyboard: {failure}")
                failed += 1
            for number, case in enumerate(cases, 1):
                path = case["file"] if os.path.isabs(case["file"]) else os.path.join(images, case["file"])
                if "drop_as" in case:
                    os.link(path, os.path.join(images, case["drop_as"]))
                    path = os.path.join(images, case["drop_as"])
                expected = native(arguments.native, path, scratch)
                try:
                    if case["name"] in expected_statuses:
                        check(expected["status"] == expected_statuses[case["name"]],
                              f"the native cutter exits {expected['status']} on it")
                    if case.get("watch_frames"):
                        b.driver.execute_script(FRAME_WATCH)
                    if "drop_as" in case:
                        b.drop(path, case["drop_as"])
                    else:
                        b.choose(path)
                    state = b.driver.execute_script("return document.body.dataset.state")
                    if case.get("watch_frames"):
                        # Most likely still running: the large image takes a while.
                        b.driver.save_screenshot(os.path.join(arguments.screenshots, f"{number}-{case['name']}-running.png"))
                    ended = b.wait_done(os.path.basename(path))
                    b.driver.save_screenshot(os.path.join(arguments.screenshots, f"{number}-{case['name']}.png"))
                    check(state in ("running", "done"), f"data-state {state!r} right after choosing")
                    check(ended == "done", f"the run ended as {ended!r}")
                    check_case(b, case, expected)
                    if case.get("watch_frames"):
                        gap = b.driver.execute_script("window.frameWatch.stop = true; return window.frameWatch.longest")
                        print(f"  {case['name']}: the longest gap between two frames while it ran: {gap:.0f} ms")
                    if case["name"] == "damaged":
                        b.driver.find_element("css selector", "#report-details summary").click()
                        b.driver.save_screenshot(os.path.join(arguments.screenshots, f"{number}-{case['name']}-report.png"))
                    print(f"ok {case['name']}")
                    passed += 1
                except Failure as failure:
                    print(f"FAIL {case['name']}: {failure}")
                    failed += 1

            # Another image chosen while a run goes on: the page starts afresh
            # with it, and shows nothing of the first.
            try:
                b.choose(os.path.join(images, "large.d88"))
                b.choose(os.path.join(images, "marked.d88"))
                ended = b.wait_done("marked.d88")
                check(ended == "done", f"the run ended as {ended!r}")
                marked = next(c for c in cases if c["name"] == "marked")
                check_case(b, marked, native(arguments.native, os.path.join(images, "marked.d88"), scratch))
                print("ok another image chosen during a run")
                passed += 1
            except Failure as failure:
                print(f"FAIL another image during a run: {failure}")
                failed += 1

            # A phone's width: one column.
            b.driver.set_window_size(390, 1600)
            b.choose(sample)
            b.wait_done("sample.d88")
            columns = b.driver.execute_script(
                "return getComputedStyle(document.querySelector('.columns')).gridTemplateColumns.split(' ').length")
            b.driver.save_screenshot(os.path.join(arguments.screenshots, "9-sample-phone.png"))
            try:
                check(columns == 1, f"{columns} columns at 390 px")
                print("ok one column on a phone")
                passed += 1
            except Failure as failure:
                print(f"FAIL phone: {failure}")
                failed += 1

            requests, evaluated, console = b.requests()
            try:
                outside = [(source, url) for source, url in requests
                           if url != page_url and not url.startswith(("blob:", "data:"))]
                check(not outside, f"requests outside the page: {outside}")
                # The trace reached the worker: it saw the worker's script run.
                check(any(url.startswith("blob:") for url in evaluated), "the trace saw no worker script")
                violations = [m for m in console if "Content Security Policy" in m]
                check(not violations, f"policy violations: {violations}")
                print(f"ok no request outside the page ({len(requests)} requests, all the page's own)")
                passed += 1
            except Failure as failure:
                print(f"FAIL requests: {failure}")
                failed += 1
        finally:
            b.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"screenshots in {arguments.screenshots}")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
