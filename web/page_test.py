"""The page in real browsers, against the native build.

    /usr/bin/python3 web/page_test.py [--page build-web/web/index.html] [--native build]
                                       [--browser chromium|firefox]...

Makes the sample and the README's damaged and marked copies with the native
build's vorindal-sample, a truncated copy, a copy of another disk, a file
that is no disk image, the sample zipped and gzipped, a zip of two images,
an image in another format, a read of another disk beside the sample, a
folder holding no stream files, a KryoFlux stream set of the sample zipped
in its folder, the sample as an SCP flux read, whole and damaged; runs the
native vorindal-cut and d88info on each in a directory of their own; then, in headless Chromium and in headless
Firefox (each from file://), chooses each in the page and holds what the page
shows against what the programs wrote: the status and what it says happened
(data-kind) and what to do next, the messages (decoded), every file's bytes
behind its link and in the zip, the outcome of each block and its reason, and
d88info's report. Also: the files and the zip shown while the report is
still being made (its box saying so), then the report; both languages and
the switch, the order on a phone, several reads of one disk; on a laptop's screen and a phone's, in both
languages, the status, the first file and the zip on the screen after a
choice, no line wider than its box, and the chooser opened again; the map
of the disk for the sample, the damaged copy and two reads, on both
screens: a labelled cell for each sector d88info reports, chosen by the
keyboard and by a click to show its report lines, saved as an SVG of the
same cells; and the page served from 127.0.0.1, reloaded with the network cut off
by the browser and cutting the sample. Fails on any request outside the
page's own files, and on any Content-Security-Policy violation. Screenshots
of each state go to build-web/screenshots/BROWSER/.
"""
import argparse
import functools
import gzip
import http.server
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import zipfile
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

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
# Byte 1 of the boot sector's data (688-byte header, 16-byte record header):
# the first of the signature's.
SIGNATURE = (705, ord("X"))
# A byte of the driver block's first sector's data: a copy with it changed is
# a read of another disk beside the sample.
DIFFERS = 178836
# Ends the sample 500 bytes into the data of the driver block's last sector.
TRUNCATED_LENGTH = 182356
LARGE_LENGTH = 256 << 20

# What the page says to do next, for each kind of outcome (#next-step).
NEXT_STEPS = {
    "whole": {"en": ["Save the files"], "ja": ["保存できます"]},
    "damaged": {"en": ["another read of the disk", "Choose both files at once"],
                "ja": ["読み取ったイメージがほかにもあれば", "両方のファイルを一度に選んで"]},
    "other-disk": {"en": ["only the disk labelled 天"], "ja": ["「ディスク天」だけです"]},
    "not-an-image": {"en": ["The page takes a disk image (D88, IMD, ", "several reads of one disk", ".zip"],
                     "ja": ["選べるのは、ディスクイメージ（D88、IMD、", "2D のベタイメージ", "複数の読み取り", ".zip"]},
    "reads-disagree": {"en": ["only reads of the same disk"], "ja": ["同じディスクの読み取りだけ"]},
    "no-stream-files": {"en": ["trackNN.S.raw files themselves"], "ja": ["trackNN.S.raw のファイルが直接入っているフォルダ"]},
}
# The Latin-letter words a Japanese sentence of the page may hold: file and
# format names.
JAPANESE_MAY_HOLD = {"trackNN.S.raw", ".zip", ".gz", "zip", "KryoFlux", "D88", "IMD", "Teledisk", "CPC", "DSK", "DMK",
                     "HFE", "HxC", "MFM", "SuperCard", "Pro", "2D"}
# The sectors each block of the plan is read from, as (track, R), size code
# 3 at C = track / 2, H = track % 2: a map shows one missing where its track
# lacks it.
PLAN_SECTORS = [(2, 1), (34, 3), (34, 4), (34, 5), (35, 1)] + [(23, r) for r in (2, 3, 4, 5)] + \
    [(track, r) for track in (24, 25) for r in range(1, 6)] + [(26, 1), (26, 2)]
# What a cell's label says of the read it came from.
READ_WORDS = {"en": "from read {}", "ja": "読み取り {} から"}
# Widths and heights the result must fit without scrolling: a laptop's
# screen and a phone's.
SCREENS = {"desktop": (1280, 800), "phone": (390, 844)}


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


# The locale each of the page's languages is, for the native programs.
LOCALES = {"en": {"LC_ALL": "C"}, "ja": {"LC_ALL": "", "LC_MESSAGES": "", "LANG": "ja_JP.UTF-8"}}


def run(command, cwd, language="en"):
    """Runs a program with stdout and stderr into one pipe, as `2>&1`
    would: the bytes in the order the program wrote them. Its argv[0] is
    its bare name, as the page's programs have it; it speaks `language`."""
    done = subprocess.run([os.path.basename(command[0])] + command[1:], executable=command[0], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env={**os.environ, **LOCALES[language]})
    return done.returncode, done.stdout


def reports(tree, words, cwd):
    """d88info's report in each of the page's languages: (status, {language: bytes})."""
    said = {language: run([os.path.join(tree, "d88info", "d88info")] + words, cwd, language) for language in LOCALES}
    return said["en"][0], {language: output for language, (_, output) in said.items()}


def place(image, directory, name):
    target = os.path.join(directory, name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.isdir(image):
        shutil.copytree(image, target)
        return
    try:
        os.link(image, target)  # the large image is not copied
    except OSError:
        shutil.copyfile(image, target)


def native(tree, images, scratch, names=None):
    """What the native programs make of `images` (one path, or several
    reads), run as the page runs them: in a fresh directory holding only
    the input, named as the page names it (`names`, relative paths)."""
    images = [images] if isinstance(images, str) else images
    names = names or [os.path.basename(image) for image in images]
    outcome = {}
    for key in ("all", "stderr"):
        directory = tempfile.mkdtemp(dir=scratch)
        for image, name in zip(images, names):
            place(image, directory, name)
        stderr = subprocess.PIPE if key == "stderr" else subprocess.STDOUT
        done = subprocess.run(["vorindal-cut"] + names, executable=os.path.join(tree, "cutter", "vorindal-cut"), cwd=directory,
                              stdout=subprocess.PIPE if key == "all" else subprocess.DEVNULL, stderr=stderr)
        if key == "stderr":
            outcome["stderr"] = done.stderr
            continue
        outcome["status"], outcome["output"] = done.returncode, done.stdout
        tops = {name.split("/")[0] for name in names}
        outcome["files"] = {}
        for entry in sorted(os.listdir(directory)):
            if entry not in tops:
                with open(os.path.join(directory, entry), "rb") as f:
                    outcome["files"][entry] = f.read()
        words = names if len(names) == 1 else ["--reads"] + names
        outcome["report_status"], outcome["report"] = reports(tree, words, directory)
    return outcome


def native_folder(tree, folder, scratch):
    """native() for a folder given whole, named as the page names it."""
    directory = tempfile.mkdtemp(dir=scratch)
    name = os.path.basename(folder)
    shutil.copytree(folder, os.path.join(directory, name))
    outcome = {}
    status, output = run([os.path.join(tree, "cutter", "vorindal-cut"), name], directory)
    stderr = subprocess.run(["vorindal-cut", name], executable=os.path.join(tree, "cutter", "vorindal-cut"), cwd=directory,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr
    files = {entry: open(os.path.join(directory, entry), "rb").read()
             for entry in sorted(os.listdir(directory)) if entry != name}
    report_status, report = reports(tree, [name], directory)
    outcome.update(status=status, output=output, stderr=stderr, files=files, report_status=report_status, report=report)
    return outcome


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
    """The sample as IMD, from the project's own sample writer (or the file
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
    return path


def page_state(b):
    return b.run("""
        const items = [...document.querySelectorAll('#files li')].map(li => {
          const a = li.querySelector('a');
          return { block: li.dataset.block, outcome: li.dataset.outcome, text: li.textContent,
                   name: a && a.getAttribute('download'), href: a && a.href };
        });
        const zip = document.getElementById('zip');
        const mark = getComputedStyle(document.getElementById('status-words'), '::before').content;
        return {
          state: document.body.dataset.state,
          lang: document.documentElement.lang,
          status: document.getElementById('status').dataset.status,
          kind: document.getElementById('status').dataset.kind,
          statusText: document.getElementById('status').textContent,
          nextStep: document.getElementById('next-step').textContent,
          mark,
          problems: [...document.querySelectorAll('#problems li')].map(li => ({ block: li.dataset.block, text: li.textContent })),
          messages: document.getElementById('messages').textContent,
          stderr: [...document.querySelectorAll('#messages .stderr')].map(e => e.textContent).join(''),
          report: document.getElementById('report').textContent,
          reportInDetails: document.getElementById('report').closest('details') !== null,
          checkBox: document.getElementById('report-check').textContent,
          items,
          zip: zip.hidden ? null : zip.href,
          zipName: zip.getAttribute('download'),
        };
    """)


# Beyond file and format names, the Japanese results may hold the block
# names, the programs' names, and what is no English word: sector IDs
# (17/0/4/3, C17 H0 R1-5 N3), hexadecimal numbers, units and the acronyms
# of the trade.
JAPANESE_RESULTS_MAY_HOLD = JAPANESE_MAY_HOLD | {
    "INIT", "OPMDRV", "vorindal-cut", "d88info", "Vorindal", "X1", "CRC", "ID", "PLL", "MiB", "kbit/s", "rpm", "SCP",
    "FM", "HD", "2DD", "2HD", "gz", "LZH", "7z", "gzip", "v1", "v3", "raw",
    # What the sample generator wrote into an image's comment: the file's, not the page's words.
    "vorindal-sample"}
LATIN_WORD = re.compile(r"[A-Za-z0-9_.+\-/]*[A-Za-z][A-Za-z0-9_.+\-/]*")
NO_WORD = re.compile(r"(\+?0x[0-9a-f]+|[CHRN]\d+(-\d+)?|MUS0\d|v\d|\d+/\d+/\d+(/\d+)?)")


def check_japanese(text, names, what):
    """No English word and no ASCII sentence punctuation is left in Japanese
    text: file names (quoted or not) aside."""
    for name in sorted(names, key=len, reverse=True):
        text = text.replace(f'"{name}"', " ").replace(name, " ")
    text = re.sub(r'"[^"\n]*"', " ", text)  # a disk's name, as its field holds it
    text = re.sub(r"ディスク名：[^）]*", " ", text)  # and as the status says it
    english = sorted({word for word in LATIN_WORD.findall(text)
                      if word.strip(".-/+") not in JAPANESE_RESULTS_MAY_HOLD and not NO_WORD.fullmatch(word.strip("."))})
    check(not english, f"English words in the Japanese {what}: {english}")
    punctuation = re.findall(r".{0,12}(?:[:;]|\(|\)).{0,12}", text)
    check(not punctuation, f"ASCII punctuation in the Japanese {what}: {punctuation[:5]}")


def page_report(native, language):
    """The report the page shows: d88info's under the language's locale,
    UTF-8. In English the page says an empty name field as no name, as
    d88info does in Japanese, where the English command line shows the
    field's own ""; so where the Japanese report says a disk has no name,
    the English name line is worded so."""
    text = native[language].decode("utf-8")
    if language != "en":
        return text
    japanese = [line for line in native["ja"].decode("utf-8").split("\n") if line.startswith("  名前：")]
    lines = text.split("\n")
    names = [i for i, line in enumerate(lines) if line.startswith("  name: ")]
    for i, said in zip(names, japanese):
        if said == "  名前：なし" and lines[i] == '  name: ""':
            lines[i] = "  name: none"
    return "\n".join(lines)


def check_case(b, case, expected, language):
    state = page_state(b)
    check(state["state"] == "done", f"data-state is {state['state']}: {state['statusText']}")
    check(state["lang"] == language, f"<html lang={state['lang']!r}>, expected {language!r}")
    check(state["status"] == str(expected["status"]),
          f"data-status {state['status']}, the native status {expected['status']}")
    check(state["kind"] == case["kind"], f"data-kind {state['kind']!r}, expected {case['kind']!r}")
    for text in case.get("status_words", {}).get(language, []):
        check(text in state["statusText"], f"{text!r} not in the status {state['statusText']!r}")
    for text in NEXT_STEPS[case["kind"]][language]:
        check(text in state["nextStep"], f"{text!r} not in what the page says to do next: {state['nextStep']!r}")
    if language == "ja":
        english = [w for w in re.findall(r"[A-Za-z0-9.]*[A-Za-z][A-Za-z0-9.]*", state["nextStep"]) if w not in JAPANESE_MAY_HOLD]
        check(not english and not re.search(r"[:;()]", state["nextStep"]),
              f"ASCII words or punctuation in the Japanese next step: {english} in {state['nextStep']!r}")
    # A success mark only on a whole cut; neutral information on another disk
    # or a file that is none.
    if case["kind"] == "whole":
        check("✔" in state["mark"], f"no success mark on a whole cut: {state['mark']!r}")
    else:
        check("✔" not in state["mark"] and "✔" not in state["statusText"],
              f"a success mark on {case['kind']}: {state['mark']!r}")
    check(state["messages"] == expected["output"].decode("shift_jis"),
          f"#messages differs from the native output:\n{state['messages']!r}\n{expected['output'].decode('shift_jis')!r}")
    check(state["stderr"] == expected["stderr"].decode("shift_jis"),
          f"the lines #messages marks as standard error differ from the native stderr: {state['stderr']!r}")
    check(state["reportInDetails"], "#report is not inside a <details>")
    report = page_report(expected["report"], language)
    check(state["report"] == report, f"#report differs from the native d88info's output: {state['report'][:200]!r}")
    if case["kind"] in ("whole", "damaged"):
        check_words = {"en": "check of disk", "ja": "vorindal-cutの読み方でのディスク"}[language]
        check(state["checkBox"].startswith(check_words), f"the check's box starts {state['checkBox'][:40]!r}")
    if language == "ja":
        names = set()
        for path in case["paths"] + case.get("native_names", []) + [case.get("shown_as", "")]:
            names.update(part for part in re.split(r"[/\\]|, ", path) if part)
        names.update(case.get("offered", []))
        for what in ("statusText", "report", "nextStep"):
            check_japanese(state[what], names, what)
        for item in state["items"] + state["problems"]:
            check_japanese(item["text"], names, "a file's line")

    links = {item["name"]: item for item in state["items"] if item["name"]}
    check(sorted(links) == sorted(expected["files"]),
          f"links {sorted(links)}, the native cut's files {sorted(expected['files'])}")
    for name, link in links.items():
        check(link["href"].startswith("blob:"), f"{name}: link is not a blob URL")
        check(b.fetch_bytes(link["href"]) == expected["files"][name], f"{name}: the link's bytes differ from the native file")
        check(f"{len(expected['files'][name]):,}" in link["text"], f"{name}: no size in {link['text']!r}")
    blocks = {item["block"]: item for item in state["items"]}
    if case["kind"] in ("whole", "damaged"):
        check(len(blocks) == 10, f"{len(blocks)} blocks listed")
    else:
        check(not blocks, f"blocks listed for {case['kind']}: {sorted(blocks)}")
    for name, item in blocks.items():
        want = case.get("outcomes", {}).get(name, "whole")
        check(item["outcome"] == want, f"{name}: data-outcome {item['outcome']!r}, expected {want!r}")
        for text in case.get("reasons", {}).get(name, {}).get(language, []):
            check(text in item["text"], f"{name}: {text!r} not in {item['text']!r}")
    # Status 2 names each block that is not whole, and why.
    not_whole = sorted(name for name in blocks if case.get("outcomes", {}).get(name, "whole") != "whole")
    problems = {p["block"]: p["text"] for p in state["problems"]}
    check(sorted(problems) == not_whole, f"the status names {sorted(problems)}, not {not_whole}")
    for name, text in problems.items():
        for word in case.get("reasons", {}).get(name, {}).get(language, []):
            check(word in text, f"the status's {name}: {word!r} not in {text!r}")

    if expected["files"]:
        check(state["zip"] is not None and state["zip"].startswith("blob:"), "no zip link")
        check(state["zipName"] == "vorindal-cut-files.zip", f"zip named {state['zipName']!r}")
        archive = zipfile.ZipFile(io.BytesIO(b.fetch_bytes(state["zip"])))
        check(archive.testzip() is None, "the zip fails its CRC check")
        entries = {info.filename: archive.read(info) for info in archive.infolist()}
        check(entries == expected["files"], f"the zip holds {sorted(entries)}, not the native files")
    else:
        check(state["zip"] is None, "a zip link with no files")


def native_map(tree, images, scratch):
    """What the map of `images` must hold, from the native d88info's --json
    report: a cell "track C/H/R/N" for each sector of the checked disk, and
    one for each sector of the plan that its track lacks."""
    directory = tempfile.mkdtemp(dir=scratch)
    names = [os.path.basename(image) for image in images]
    for image, name in zip(images, names):
        place(image, directory, name)
    words = ["--json"] + (["--reads"] if len(names) > 1 else []) + names
    status, output = run([os.path.join(tree, "d88info", "d88info")] + words, directory)
    check(status == 0, f"d88info --json exits {status}")
    report = json.loads(output)
    disk = report["disks"][report["check"]["disk"]]
    cells = []
    for track in disk["tracks"]:
        for sector in track["sectors"]:
            cells.append(f"{track['index']} {sector['c']}/{sector['h']}/{sector['r']}/{sector['n']}")
    for track, r in PLAN_SECTORS:
        cell = f"{track} {track // 2}/{track % 2}/{r}/3"
        if cell not in cells:
            cells.append(cell)
    sources = {}
    for track in disk["tracks"]:
        for sector in track["sectors"]:
            if "source" in sector and len(names) > 1:
                sources[f"{track['index']} {sector['c']}/{sector['h']}/{sector['r']}/{sector['n']}"] = sector["source"]["read"]
    return {"cells": sorted(cells), "reads": sources}


def check_map(b, case, expected, language, shots, where):
    """The map shows a cell for each sector, labelled; a cell chosen with the
    keyboard or by a click shows its lines of the report; the link saves
    the same drawing as an SVG file."""
    shown = b.run("""
        const section = document.getElementById('map-section');
        const cells = [...document.querySelectorAll('#map .cell')];
        const link = document.getElementById('map-svg');
        return { hidden: section.hidden, width: section.getBoundingClientRect().width,
                 cells: cells.map(cell => ({ label: cell.getAttribute('aria-label'), role: cell.getAttribute('role'),
                                              tabindex: cell.getAttribute('tabindex'),
                                              outcome: cell.dataset.outcome, index: Number(cell.dataset.index) })),
                 link: link.href, name: link.getAttribute('download'), linkText: link.textContent };""")
    check(not shown["hidden"], f"{where}: no map shown")
    labels = [cell["label"] or "" for cell in shown["cells"]]
    check(len(labels) == len(expected["cells"]), f"{where}: {len(labels)} cells, d88info's report has {len(expected['cells'])}")
    found = []
    for label in labels:
        track, sector = re.search(r"\d+", label), re.search(r"\d+/\d+/\d+/\d+", label)
        check(track and sector, f"{where}: a cell's label names no track and sector: {label!r}")
        found.append(f"{track.group(0)} {sector.group(0)}")
    check(sorted(found) == expected["cells"], f"{where}: the cells' labels name other sectors than d88info's report")
    check(all(cell["role"] == "button" for cell in shown["cells"]), f"{where}: a cell is not a button")
    check([cell["tabindex"] for cell in shown["cells"]].count("0") == 1, f"{where}: not one cell in the Tab order")
    for cell, label in zip(found, labels):
        read = expected["reads"].get(cell)
        if read:
            check(READ_WORDS[language].format(read) in label, f"{where}: {cell} from read {read}, its label: {label!r}")
    # The keyboard: the first cell focused, the arrow key moves on, and the
    # cell's lines are shown.
    b.run("document.querySelector('#map .cell').focus()")
    b.key("ArrowRight")
    moved = b.run("""const e = document.activeElement;
                     return [e.classList.contains('cell') ? Number(e.dataset.index) : null,
                             document.getElementById('map-lines').textContent,
                             document.getElementById('map-chosen-label').textContent]""")
    check(moved[0] == 1, f"{where}: the arrow key moved the focus to {moved[0]!r}, not the second cell")
    check(moved[2] == labels[1], f"{where}: the chosen cell's words {moved[2]!r}")
    first_line = "  track 0 at " if language == "en" else "  トラック0（"
    check(moved[1].startswith(first_line), f"{where}: the second cell's lines: {moved[1]!r}")
    report = page_report(expected["reports"], language)
    for line in moved[1].split("\n"):
        check(line + "\n" in report, f"{where}: {line!r} is no line of d88info's report")
    # A click on each cell that is not read cleanly: its own lines, named by
    # its ID.
    for cell in shown["cells"]:
        if cell["outcome"] == "clean":
            continue
        b.run("document.querySelector(`#map .cell[data-index='${arguments[0]}']`).scrollIntoView({block: 'center'})", cell["index"])
        # On its box: a group has no box of its own to click in Firefox.
        b.click(f"#map .cell[data-index='{cell['index']}'] .frame")
        lines = b.run("return document.getElementById('map-lines').textContent")
        sector = found[cell["index"]].split(" ")[1]
        check(f" {sector}" in lines.split("\n", 1)[-1], f"{where}: the lines of {found[cell['index']]} do not name it: {lines!r}")
        for line in lines.split("\n"):
            check(line + "\n" in report, f"{where}: {line!r} is no line of d88info's report")
    b.run("document.getElementById('map-section').scrollIntoView()")
    b.screenshot(os.path.join(shots, f"40-map-{where.replace(' ', '-').replace(',', '')}.png"))
    # Saved, the drawing is an SVG holding the same cells and labels.
    check(shown["name"] == "vorindal-disk-map.svg" and shown["link"].startswith("blob:"),
          f"{where}: the save link is {shown['name']!r} at {shown['link']!r}")
    svg = ElementTree.fromstring(b.fetch_bytes(shown["link"]))
    check(svg.tag == "{http://www.w3.org/2000/svg}svg", f"{where}: the saved file is a {svg.tag}, not an SVG")
    saved = [g for g in svg.iter("{http://www.w3.org/2000/svg}g") if "cell" in (g.get("class") or "").split()]
    check(len(saved) == len(labels), f"{where}: the saved SVG holds {len(saved)} cells, not {len(labels)}")
    titles = [g.findtext("{http://www.w3.org/2000/svg}title") for g in saved]
    check(titles == labels, f"{where}: the saved cells' titles are not the cells' labels")


def cut_in_page(b, case, path, shots, number):
    """Gives the page the case's input and waits for the run to end."""
    if case.get("watch_frames"):
        b.run(FRAME_WATCH)
    if case.get("folder"):
        b.choose(path, selector="#folder-input")
    elif "drop_as" in case:
        b.drop(path, case["drop_as"])
    else:
        b.choose(path)
    state = b.run("return document.body.dataset.state")
    if case.get("watch_frames"):
        b.screenshot(os.path.join(shots, f"{number:02d}-{case['name']}-running.png"))
    ended = b.wait_done(case.get("shown_as", os.path.basename(path if isinstance(path, str) else path[0])))
    if case.get("choose_entry"):
        check(ended == "choosing", f"the page did not offer a choice of images ({ended!r})")
        offered = b.run("return [...document.querySelectorAll('#entries button')].map(b => b.dataset.entry)")
        check(sorted(offered) == sorted(case["offered"]), f"the page offers {offered}")
        b.screenshot(os.path.join(shots, f"{number:02d}-{case['name']}-choice.png"))
        b.click(f"#entries button[data-entry='{case['choose_entry']}']")
        ended = b.wait_done(case["shown_as"])
    b.screenshot(os.path.join(shots, f"{number:02d}-{case['name']}.png"))
    check(state in ("running", "cut", "done", "choosing"), f"data-state {state!r} right after choosing")
    check(ended == "done", f"the run ended as {ended!r}")


# Notes what the page shows at each change of its state and when the zip
# link comes: the files, the zip, the report and what the report's box says
# meanwhile.
ORDER_WATCH = """
    window.shownOrder = [];
    const note = () => {
      const report = document.getElementById('report');
      const box = document.getElementById('report-check');
      window.shownOrder.push({
        state: document.body.dataset.state,
        files: document.querySelectorAll('#files a').length,
        zip: !document.getElementById('zip').hidden,
        report: report.textContent.length,
        busy: report.getAttribute('aria-busy'),
        says: getComputedStyle(box, '::before').content,
        making: box.dataset.making,
      });
    };
    window.shownOrderWatch = new MutationObserver(note);
    window.shownOrderWatch.observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
    window.shownOrderWatch.observe(document.getElementById('zip'), { attributes: true, attributeFilter: ['hidden'] });
"""


def files_before_report(b, case, expected, language):
    """The files and the zip are shown while the report is still being
    made, and the report's box says so; then the report comes."""
    b.run(ORDER_WATCH)
    b.choose(case["paths"][0])
    check(b.wait_done(os.path.basename(case["paths"][0])) == "done", "the run did not end")
    order = b.run("window.shownOrderWatch.disconnect(); return window.shownOrder")
    states = [o["state"] for o in order]
    check("cut" in states and "done" in states and states.index("cut") < states.index("done"),
          f"the page's states came as {states}")
    at_cut, at_done = order[states.index("cut")], order[states.index("done")]
    check(at_cut["files"] == len(expected["files"]), f"with the cut shown, {at_cut['files']} file links")
    at_zip = next((o for o in order if o["zip"]), None)
    check(at_zip is not None and at_zip["state"] == "cut" and at_zip["report"] == 0,
          f"the zip link did not come between the files and the report: {at_zip}")
    check(at_cut["report"] == 0 and at_cut["busy"] == "true", f"with the cut shown, the report is there already: {at_cut}")
    check(at_cut["making"] and (at_cut["making"] in at_cut["says"] or at_cut["says"] == "attr(data-making)"),
          f"with the cut shown, the report's box says {at_cut['says']!r}, not that it is being made")
    check(at_done["report"] > 0 and at_done["busy"] == "false", f"with the report shown: {at_done}")
    check(at_done["says"] in ("none", "normal", ""), f"the report's box still says {at_done['says']!r}")
    check_case(b, case, expected, language)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    """A static server of `folder` on the loopback address; (server, url)."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page", default=os.path.join(root, "build-web", "web", "index.html"))
    parser.add_argument("--native", default=os.path.join(root, "build"), help="the native build tree")
    parser.add_argument("--screenshots", default=os.path.join(root, "build-web", "screenshots"))
    parser.add_argument("--browser", action="append", choices=("chromium", "firefox"),
                        help="only this browser (again for more); both by default")
    arguments = parser.parse_args()
    arguments.native = os.path.abspath(arguments.native)

    found, missing = browser.find_browsers()
    wanted = arguments.browser or ["chromium", "firefox"]
    found = [(name, start) for name, start in found if name in wanted]
    missing = [(name, why) for name, why in missing if name in wanted]
    skipped = 0
    for name, why in missing:
        # In CI the browsers are installed first: not finding one is a failure.
        if os.environ.get("CI"):
            print(f"web: {name}: {why}")
            return 1
        print(f"SKIP {name}: {why}")
        skipped += 1
    for path in (arguments.page, os.path.join(arguments.native, "cutter", "vorindal-cut")):
        if not os.path.isfile(path):
            raise SystemExit(f"page_test: {path} is missing (build it first)")

    shutil.rmtree(arguments.screenshots, ignore_errors=True)  # none of an earlier run
    scratch = tempfile.mkdtemp(prefix="vorindal-web-test-")
    passed, failed = 0, 0
    try:
        images = os.path.join(scratch, "images")
        os.makedirs(images)
        image = functools.partial(os.path.join, images)
        sample = image("sample.d88")
        subprocess.run([os.path.join(arguments.native, "testing", "vorindal-sample"), sample], check=True)
        write_copy(sample, image("damaged.d88"), change=DAMAGED)
        write_copy(sample, image("marked.d88"), change=MARKED)
        write_copy(sample, image("truncated.d88"), length=TRUNCATED_LENGTH)
        write_copy(sample, image("another.d88"), change=SIGNATURE)
        with open(sample, "rb") as f:
            differs = bytearray(f.read())
        differs[DIFFERS] ^= 0x40
        with open(image("differs.d88"), "wb") as f:
            f.write(differs)
        with open(image("notes.txt"), "wb") as f:
            f.write(b"This is a text file, not a disk image.\n" * 200)
        # As large as the reader spools from a pipe: the sample, then zeros
        # (sparse on disk).
        write_copy(sample, image("large.d88"))
        os.truncate(image("large.d88"), LARGE_LENGTH)
        with open(sample, "rb") as f:
            sample_bytes = f.read()
        with zipfile.ZipFile(image("sample.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("dumps/sample.d88", sample_bytes)
            archive.writestr("dumps/readme.txt", b"how it was dumped\n")
        with open(image("sample.d88.gz"), "wb") as f:
            f.write(gzip.compress(sample_bytes))
        with zipfile.ZipFile(image("two.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.write(sample, "sample.d88")
            archive.write(image("damaged.d88"), "damaged.d88")
            archive.writestr("notes.txt", b"not an image\n")
        # The sample as a KryoFlux stream set, zipped in its folder as
        # `zip -r set.zip set/` does.
        stream_set = os.path.join(scratch, "set")
        subprocess.run([os.path.join(arguments.native, "testing", "write_stream_set"), stream_set], check=True)
        with zipfile.ZipFile(image("set.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            for name in sorted(os.listdir(stream_set)):
                archive.write(os.path.join(stream_set, name), "set/" + name)
        other = other_format_image(arguments.native, scratch)
        # The sample as a flux read, whole and with two sectors read badly in
        # every revolution.
        sample_tool = os.path.join(arguments.native, "testing", "vorindal-sample")
        subprocess.run([sample_tool, "--format", "scp", image("sample.scp")], check=True)
        subprocess.run([sample_tool, "--format", "scp", "--damage", "17/0/4", "--damage", "12/1/2",
                        image("damaged.scp")], check=True)
        os.makedirs(image("folder"))
        write_copy(sample, image("folder", "sample.d88"))

        whole_words = {"en": ["All ten blocks were cut in full"], "ja": ["すべて完全に切り出しました"]}
        cases = [
            {"name": "sample", "file": "sample.d88", "kind": "whole", "status_words": whole_words},
            {"name": "damaged", "file": "damaged.d88", "kind": "damaged", "outcomes": {"OPMDRV": "not-cut"},
             "reasons": {"OPMDRV": {"en": ["not cut: its first sector, 17/0/3, is not in the image"],
                                    "ja": ["最初のセクタ 17/0/3 がイメージにありません"]}}},
            {"name": "marked", "file": "marked.d88", "kind": "damaged", "outcomes": {"OPMDRV": "read-error"},
             "reasons": {"OPMDRV": {"en": ["read error recorded in sector 17/0/4"], "ja": ["セクタ 17/0/4 に読み取りエラー"]}}},
            {"name": "truncated", "file": "truncated.d88", "kind": "damaged", "outcomes": {"OPMDRV": "partial"},
             "reasons": {"OPMDRV": {"en": ["3,572 of 4,096 bytes"], "ja": ["4,096 バイト中 3,572 バイト"]}}},
            {"name": "dropped", "file": "sample.d88", "drop_as": "dropped.d88", "kind": "whole"},
            {"name": "another-disk", "file": "another.d88", "kind": "other-disk",
             "status_words": {"en": ["not the disk 天", "VORINDAL TEN"], "ja": ["「ディスク天」ではありません", "VORINDAL TEN"]}},
            {"name": "not-an-image", "file": "notes.txt", "kind": "not-an-image",
             "status_words": {"en": ["not a disk image"], "ja": ["ディスクイメージではありません"]}},
            {"name": "zipped", "file": "sample.zip", "kind": "whole", "native_names": ["sample.zip/dumps/sample.d88"],
             "shown_as": "dumps/sample.d88"},
            {"name": "stream-set-zipped", "file": "set.zip", "kind": "whole", "native_names": ["set.zip/set"],
             "native_source": stream_set, "shown_as": "set"},
            {"name": "gzipped", "file": "sample.d88.gz", "kind": "whole", "native_names": ["sample.d88"],
             "shown_as": "sample.d88.gz"},
            {"name": "zip-of-two", "file": "two.zip", "kind": "damaged", "native_names": ["two.zip/damaged.d88"],
             "offered": ["damaged.d88", "sample.d88"], "choose_entry": "damaged.d88", "shown_as": "damaged.d88",
             "outcomes": {"OPMDRV": "not-cut"}},
            # Reads of one disk: the driver block's first sector lost in one,
            # its second marked unreadable in the other; together they hold it.
            {"name": "several-reads", "file": ["damaged.d88", "marked.d88"], "kind": "whole", "several": True,
             "shown_as": "damaged.d88, marked.d88"},
            {"name": "reads-disagree", "file": ["sample.d88", "differs.d88"], "kind": "reads-disagree", "several": True,
             "shown_as": "sample.d88, differs.d88"},
            # A folder is one input, whatever it holds: here one that is no
            # stream set, which the programs cannot read as an image.
            {"name": "folder", "file": "folder", "kind": "no-stream-files", "folder": True, "shown_as": "folder",
             "status_words": {"en": ["no KryoFlux stream files (trackNN.S.raw)"],
                              "ja": ["ストリームファイル（trackNN.S.raw）がありません"]}},
            {"name": "other-format", "file": other, "kind": "whole"},
            {"name": "scp", "file": "sample.scp", "kind": "whole"},
            {"name": "scp-damaged", "file": "damaged.scp", "kind": "damaged",
             "outcomes": {"OPMDRV": "read-error", "MUS05": "read-error"},
             "reasons": {"OPMDRV": {"en": ["read error recorded in sector 17/0/4"], "ja": ["セクタ 17/0/4 に読み取りエラー"]},
                         "MUS05": {"en": ["read error recorded in sector 12/1/2"], "ja": ["セクタ 12/1/2 に読み取りエラー"]}}},
            {"name": "large", "file": "large.d88", "kind": "whole", "watch_frames": True},
        ]
        statuses = {"whole": 0, "damaged": 2, "other-disk": 0, "not-an-image": 0, "cannot-read": 1, "reads-disagree": 1,
                    "no-stream-files": 1}
        expectations = {}
        for case in cases:
            files = case["file"] if isinstance(case["file"], list) else [case["file"]]
            paths = [f if os.path.isabs(f) else image(f) for f in files]
            if "drop_as" in case:
                os.link(paths[0], image(case["drop_as"]))
                paths = [image(case["drop_as"])]
            sources = paths
            if "native_source" in case:
                # A folder of the archive, placed as the page unpacks it.
                sources = [case["native_source"]]
            elif "native_names" in case:
                # What the archive holds, as the page names it once unpacked.
                entry = case["native_names"][0].split("/", 1)[-1]
                with open(paths[0], "rb") as f:
                    data = f.read()
                data = gzip.decompress(data) if paths[0].endswith(".gz") else zipfile.ZipFile(io.BytesIO(data)).read(entry)
                unpacked = os.path.join(scratch, case["name"] + ".unpacked")
                with open(unpacked, "wb") as f:
                    f.write(data)
                sources = [unpacked]
            case["paths"] = paths
            if case.get("folder"):
                expectations[case["name"]] = native_folder(arguments.native, paths[0], scratch)
                continue
            expectations[case["name"]] = native(arguments.native, sources, scratch, case.get("native_names"))

        maps = {}
        for case in cases:
            if case["name"] in ("sample", "damaged", "several-reads"):
                maps[case["name"]] = native_map(arguments.native, case["paths"], scratch)
                # The lines a cell shows are the report's, in the page's language.
                maps[case["name"]]["reports"] = expectations[case["name"]]["report"]

        for name, start in found:
            shots = os.path.join(arguments.screenshots, name)
            os.makedirs(shots)
            # Chromium speaks Japanese first, Firefox English; each then switches.
            language = "ja" if name == "chromium" else "en"
            b = start(language="ja-JP" if language == "ja" else "en-US")
            outcome = [0, 0, 0]

            def step(what, action):
                try:
                    action()
                    print(f"ok {name} {what}")
                    outcome[0] += 1
                except Skip as skip:
                    print(f"SKIP {name} {what}: {skip}")
                    outcome[2] += 1
                except (Failure, RuntimeError) as failure:
                    print(f"FAIL {name} {what}: {failure}")
                    outcome[1] += 1

            try:
                page_url = "file://" + os.path.abspath(arguments.page)
                b.get(page_url)
                b.requests()  # the browser's own start-up pages before ours
                b.get(page_url)
                b.screenshot(os.path.join(shots, "00-chosen-nothing.png"))

                def keyboard():
                    labels = b.run("return document.getElementById('image-input').labels.length")
                    check(labels == 1, f"#image-input has {labels} labels")
                    multiple = b.run("return document.getElementById('image-input').multiple")
                    check(multiple, "#image-input does not take several files")
                    b.tab()
                    focused = b.run("return document.activeElement.id")
                    check(focused in ("language", "image-input"), f"Tab reaches {focused!r} first")
                    if focused == "language":
                        b.tab()
                        focused = b.run("return document.activeElement.id")
                    check(focused == "image-input", f"Tab reaches {focused!r} after the language switch")
                    lang = b.run("return document.documentElement.lang")
                    check(lang == language, f"<html lang={lang!r}> with the browser in {language}")
                step("the file input is labelled, takes several files and is reached with Tab", keyboard)

                for number, case in enumerate(cases, 1):
                    expected = expectations[case["name"]]

                    def one_case(case=case, expected=expected, number=number):
                        if case.get("folder") and b.name == "firefox":
                            raise Skip("WebDriver BiDi's input.setFiles takes no folder in this Firefox")
                        if case["kind"] in statuses:
                            check(expected["status"] == statuses[case["kind"]],
                                  f"the native cutter exits {expected['status']} on it")
                        cut_in_page(b, case, case["paths"] if case.get("several") else case["paths"][0], shots, number)
                        check_case(b, case, expected, language)
                        if case.get("watch_frames"):
                            gap = b.run("window.frameWatch.stop = true; return window.frameWatch.longest")
                            print(f"  {case['name']}: the longest gap between two frames while it ran: {gap:.0f} ms")
                        if case["name"] == "damaged":
                            b.click("#report-details summary")
                            b.run("document.getElementById('report-check').scrollIntoView()")
                            b.screenshot(os.path.join(shots, f"{number:02d}-{case['name']}-report.png"))
                            b.run("window.scrollTo(0, 0)")
                    step(case["name"], one_case)

                step("the files and the zip shown before the report is made",
                     lambda: files_before_report(b, next(c for c in cases if c["name"] == "scp"), expectations["scp"],
                                                 language))

                def disk_map():
                    # The sample, a damaged copy and two reads merged, on a
                    # laptop's screen and a phone's.
                    for screen, (width, height) in SCREENS.items():
                        b.viewport(width, height)
                        for case in (c for c in cases if c["name"] in ("sample", "damaged", "several-reads")):
                            path = case["paths"] if case.get("several") else case["paths"][0]
                            b.choose(path)
                            check(b.wait_done(case.get("shown_as", os.path.basename(case["paths"][0]))) == "done",
                                  f"{case['name']}: the run did not end")
                            where = f"{screen} {language} {case['name']}"
                            check_map(b, case, maps[case["name"]], language, shots, where)
                    b.resize(1100, 1400)
                    b.run("window.scrollTo(0, 0)")
                step("the map of the disk: every cell labelled, chosen, saved as SVG", disk_map)

                def during_a_run():
                    # Another image chosen while a run goes on: the page starts
                    # afresh with it, and shows nothing of the first.
                    b.choose(image("large.d88"))
                    b.choose(image("marked.d88"))
                    ended = b.wait_done("marked.d88")
                    check(ended == "done", f"the run ended as {ended!r}")
                    marked = next(c for c in cases if c["name"] == "marked")
                    check_case(b, marked, expectations["marked"], language)
                step("another image chosen during a run", during_a_run)

                def switch_language():
                    other_language = "en" if language == "ja" else "ja"
                    b.click("#language")
                    damaged = next(c for c in cases if c["name"] == "damaged")
                    # The result shown is worded again, and the choice kept.
                    b.choose(image("damaged.d88"))
                    check(b.wait_done("damaged.d88") == "done", "the run did not end")
                    check_case(b, damaged, expectations["damaged"], other_language)
                    b.screenshot(os.path.join(shots, f"20-damaged-{other_language}.png"))
                    b.reload()
                    lang = b.run("return document.documentElement.lang")
                    check(lang == other_language, f"after a reload <html lang={lang!r}>, not the chosen {other_language}")
                    b.click("#language")
                    lang = b.run("return document.documentElement.lang")
                    check(lang == language, f"switched back, <html lang={lang!r}>")
                step("the language switch, remembered", switch_language)

                def phone():
                    b.resize(390, 1600)
                    b.choose(sample)
                    check(b.wait_done("sample.d88") == "done", "the run did not end")
                    b.screenshot(os.path.join(shots, "21-sample-phone.png"))
                    columns = b.run(
                        "return getComputedStyle(document.querySelector('.columns')).gridTemplateColumns.split(' ').length")
                    check(columns == 1, f"{columns} columns at 390 px")
                    tops = b.run("""
                        const top = id => document.getElementById(id).getBoundingClientRect().top;
                        return { files: top('files'), zip: top('zip'), messages: top('messages') };""")
                    check(tops["files"] < tops["zip"] < tops["messages"],
                          f"on a phone the files, the zip and the messages come in this order: {tops}")
                    b.resize(1100, 1400)
                step("a phone: one column, the files and the zip before the messages", phone)

                def in_view():
                    # After a choice, what happened, the first file's link and
                    # the zip are on the screen without scrolling, on a laptop
                    # and on a phone, in both languages; every box of text
                    # wraps its lines. A screenshot of each.
                    shown = ["sample", "damaged", "marked", "truncated", "another-disk", "not-an-image", "several-reads",
                             "reads-disagree", "folder"]
                    other_language = "en" if language == "ja" else "ja"
                    for screen, (width, height) in SCREENS.items():
                        b.viewport(width, height)
                        for language_now in (language, other_language):
                            if b.run("return document.documentElement.lang") != language_now:
                                b.click("#language")
                            scrolled_away = False
                            for number, case in enumerate(c for c in cases if c["name"] in shown):
                                if case.get("folder") and b.name == "firefox":
                                    continue  # no folder through BiDi (above)
                                path = case["paths"] if case.get("several") else case["paths"][0]
                                if scrolled_away:
                                    # Dropped on what is on the screen, the page
                                    # left scrolled down to the last report.
                                    b.drop(path, os.path.basename(path), on="#report-check")
                                elif case.get("folder"):
                                    b.choose(path, selector="#folder-input")
                                else:
                                    b.choose(path)
                                check(b.wait_done(case.get("shown_as", os.path.basename(case["paths"][0]))) == "done",
                                      f"{screen} {language_now} {case['name']}: the run did not end")
                                where = f"{screen} {width}x{height}, {language_now}, {case['name']}"
                                shot = os.path.join(shots, f"30-{screen}-{language_now}-{number:02d}-{case['name']}.png")
                                b.screenshot(shot)
                                check_case(b, case, expectations[case["name"]], language_now)
                                boxes = b.run("""
                                    const box = element => {
                                      if (!element || element.hidden) return null;
                                      const r = element.getBoundingClientRect();
                                      return [r.left, r.top, r.right, r.bottom];
                                    };
                                    return { width: document.documentElement.clientWidth,
                                             height: document.documentElement.clientHeight,
                                             status: box(document.getElementById('status')),
                                             file: box(document.querySelector('#files a')),
                                             zip: box(document.getElementById('zip')) };""")
                                wanted = ["status"] + (["file", "zip"] if expectations[case["name"]]["files"] else [])
                                for what in wanted:
                                    r = boxes[what]
                                    check(r is not None, f"{where}: no {what} shown")
                                    check(r[0] >= 0 and r[1] >= 0 and r[2] <= boxes["width"] + 0.5
                                          and r[3] <= boxes["height"] + 0.5,
                                          f"{where}: the {what} at {[round(v) for v in r]} is not inside the "
                                          f"{boxes['width']}x{boxes['height']} screen ({shot})")
                                b.run("document.getElementById('report-details').open = true")
                                wide = b.run("""
                                    const wide = [];
                                    for (const id of ['status', 'files', 'messages', 'report-tracks', 'report-check']) {
                                      const e = document.getElementById(id);
                                      if (e.scrollWidth > e.clientWidth) wide.push(`${id} ${e.scrollWidth} > ${e.clientWidth}`);
                                    }
                                    const page = document.documentElement;
                                    if (page.scrollWidth > page.clientWidth) wide.push(`the page ${page.scrollWidth} > ${page.clientWidth}`);
                                    return wide;""")
                                check(not wide, f"{where}: lines wider than their box: {wide}")
                                scrolled_away = case["name"] == "damaged"
                                if scrolled_away:
                                    b.run("document.getElementById('report-check').scrollIntoView()")
                                    b.screenshot(shot.replace(".png", "-report.png"))
                                    continue
                                b.run("document.getElementById('report-details').open = false; window.scrollTo(0, 0)")
                                if number == 0:
                                    # The chooser folded away, and opened again by its button.
                                    folded = b.run("""return [document.getElementById('drop-zone').offsetParent === null,
                                                              document.getElementById('choose-again').offsetParent !== null]""")
                                    check(folded == [True, True], f"{where}: the chooser is not folded to its button: {folded}")
                                    b.click("#choose-again")
                                    opened = b.run("""return [document.getElementById('drop-zone').offsetParent !== null,
                                                              document.activeElement.id]""")
                                    check(opened == [True, "image-input"], f"{where}: the button does not open the chooser: {opened}")
                                    b.screenshot(shot.replace(".png", "-choose-again.png"))
                    if b.run("return document.documentElement.lang") != language:
                        b.click("#language")
                    b.resize(1100, 1400)
                step("the result in view on a laptop and a phone, both languages; lines wrap", in_view)

                def requests_of_the_page():
                    requests, evaluated, console = b.requests()
                    page_folder = os.path.dirname(page_url) + "/"
                    outside = [(source, url) for source, url in requests
                               if url != page_url and not url.startswith(("blob:", "data:"))]
                    check(not outside, f"requests outside the page: {outside}")
                    if b.name == "chromium":
                        # The trace reached the worker: it saw the worker's script run.
                        check(any(url.startswith("blob:") for url in evaluated), "the trace saw no worker script")
                    violations = [m for m in console if "Content Security Policy" in m or "Content-Security-Policy" in m]
                    check(not violations, f"policy violations: {violations}")
                    del page_folder
                step("no request outside the page", requests_of_the_page)

                def offline():
                    folder = os.path.dirname(os.path.abspath(arguments.page))
                    server, url = serve(folder)
                    try:
                        b.get(url + "index.html")
                        controlled = b.run_async("""
                            const done = arguments[0];
                            navigator.serviceWorker.ready.then(() => {
                              if (navigator.serviceWorker.controller) done(true);
                              else navigator.serviceWorker.addEventListener('controllerchange', () => done(true));
                            });
                            setTimeout(() => done(false), 20000);""")
                        check(controlled, "the service worker did not take the page over")
                        manifest = b.run("const l = document.querySelector('link[rel=manifest]'); return l && l.href")
                        check(manifest == url + "manifest.webmanifest", f"manifest link {manifest!r}")
                        b.offline(True)
                        b.reload()
                        b.screenshot(os.path.join(shots, "22-offline-reloaded.png"))
                        b.choose(sample)
                        check(b.wait_done("sample.d88") == "done", "offline, the run did not end")
                        check_case(b, cases[0], expectations["sample"], language)
                        b.screenshot(os.path.join(shots, "23-offline-sample.png"))
                        requests, _, console = b.requests()
                        outside = [u for _, u in requests if not u.startswith((url, "blob:", "data:"))]
                        check(not outside, f"requests outside the page's own files: {outside}")
                        violations = [m for m in console if "Content Security Policy" in m or "Content-Security-Policy" in m]
                        check(not violations, f"policy violations: {violations}")
                    finally:
                        try:
                            b.offline(False)
                        finally:
                            server.shutdown()
                step("served from 127.0.0.1, reloaded offline, cuts the sample", offline)
            finally:
                b.close()
            passed += outcome[0]
            failed += outcome[1]
            skipped += outcome[2]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"screenshots in {arguments.screenshots}")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed or not found else 0


if __name__ == "__main__":
    sys.exit(main())
