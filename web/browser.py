"""Headless browsers for the page's test and benchmark, behind one set of
calls: Chromium through Selenium, and Firefox through puppeteer-core over
WebDriver BiDi (web/firefox/driver.js; Debian has no geckodriver).

Chromium starts with the page's requests logged (performance log) and a
devtools.timeline trace, which also shows what a Web Worker fetches.
Debian: chromium, chromium-driver, python3-selenium (for /usr/bin/python3),
firefox-esr; puppeteer-core from npm (web/firefox/package-lock.json,
installed by scripts/build-web --test-driver into build-web/firefox).

Scripts given to run() and run_async() are function bodies that read their
arguments from `arguments`; run_async's last argument is the function that
ends it with a value.
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# Where the browser is when CHROMIUM is not set: the first of these on PATH.
_BROWSERS = ("chromium", "chromium-browser", "google-chrome")


_HERE = os.path.dirname(os.path.abspath(__file__))
FIREFOX_MODULES = os.path.join(os.path.dirname(_HERE), "build-web", "firefox")


def find_browser():
    """Chromium and its driver, or (None, reason)."""
    browser = os.environ.get("CHROMIUM") or next(filter(None, map(shutil.which, _BROWSERS)), None)
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    if not browser:
        return None, "no chromium on PATH (set CHROMIUM)"
    if not driver:
        return None, "no chromedriver on PATH (set CHROMEDRIVER)"
    return (browser, driver), None


def find_firefox():
    """Firefox and the driver's node modules, or (None, reason)."""
    firefox = os.environ.get("FIREFOX") or next(filter(None, map(shutil.which, ("firefox-esr", "firefox"))), None)
    if not firefox:
        return None, "no firefox-esr on PATH (set FIREFOX)"
    if not shutil.which("node"):
        return None, "no node on PATH"
    if not os.path.isdir(os.path.join(FIREFOX_MODULES, "node_modules", "puppeteer-core")):
        return None, f"no puppeteer-core in {FIREFOX_MODULES} (scripts/build-web --test-driver)"
    return (firefox,), None


def find_browsers():
    """[(name, factory)] of each browser here, and [(name, reason)] of those
    that are not. factory(language, width, height) starts one."""
    found, missing = [], []
    chromium, why = find_browser()
    if chromium:
        found.append(("chromium", lambda language="en-US", width=1100, height=1400:
                      Browser(*chromium, language=language, width=width, height=height)))
    else:
        missing.append(("chromium", why))
    firefox, why = find_firefox()
    if firefox:
        found.append(("firefox", lambda language="en-US", width=1100, height=1400:
                      Firefox(*firefox, language=language, width=width, height=height)))
    else:
        missing.append(("firefox", why))
    return found, missing


class Browser:
    name = "chromium"

    def __init__(self, browser, driver, width=1100, height=1400, language="en-US"):
        self.profile = tempfile.mkdtemp(prefix="vorindal-web-profile-")
        options = webdriver.ChromeOptions()
        options.binary_location = browser
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-default-apps", "--disable-extensions", f"--lang={language}",
                     f"--window-size={width},{height}", f"--user-data-dir={self.profile}"):
            options.add_argument(flag)
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
        # Chromium will not start as root with its sandbox; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        options.add_experimental_option("perfLoggingPrefs", {
            "enableNetwork": True, "enablePage": False, "traceCategories": "devtools.timeline"})
        self.driver = webdriver.Chrome(service=Service(executable_path=driver), options=options)
        self.driver.set_script_timeout(120)

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def get(self, url):
        self.driver.get(url)

    def reload(self):
        self.driver.refresh()

    def run(self, body, *args):
        return self.driver.execute_script(body, *args)

    def run_async(self, body, *args):
        return self.driver.execute_async_script(body, *args)

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def resize(self, width, height):
        self.driver.set_window_size(width, height)

    def viewport(self, width, height):
        """The page's viewport this size: the window is made as much larger
        as the browser's own frame takes."""
        self.driver.set_window_size(width, height)
        inner = self.run("return [window.innerWidth, window.innerHeight]")
        self.driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])

    def click(self, selector):
        self.driver.find_element("css selector", selector).click()

    def tab(self):
        from selenium.webdriver.common.keys import Keys
        self.driver.find_element("tag name", "body").send_keys(Keys.TAB)

    def key(self, name):
        """A key pressed where the focus is: "Tab", "Enter", "ArrowRight"..."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        keys = {"Tab": Keys.TAB, "Enter": Keys.ENTER, "ArrowRight": Keys.ARROW_RIGHT, "ArrowLeft": Keys.ARROW_LEFT,
                "ArrowUp": Keys.ARROW_UP, "ArrowDown": Keys.ARROW_DOWN}
        ActionChains(self.driver).send_keys(keys[name]).perform()

    def offline(self, on):
        """The browser's own network emulation: with it on, nothing reaches
        the network (the page's service worker still answers)."""
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": on, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    def choose(self, path, selector="#image-input"):
        """Chooses a file (or several: a list) in the file input, as a person would."""
        paths = [path] if isinstance(path, str) else path
        # A fresh choice, not added to the last one.
        self.run("document.querySelector(arguments[0]).value = ''", selector)
        self.driver.find_element("css selector", selector).send_keys("\n".join(os.path.abspath(p) for p in paths))

    def drop(self, path, name, on="#drop-zone"):
        """Drops the file's bytes on the drop zone (or the element `on`
        selects) as a file called name."""
        with open(path, "rb") as f:
            encoded = base64.b64encode(f.read()).decode("ascii")
        self.run("""
            const [encoded, name, on] = arguments;
            const bytes = Uint8Array.from(atob(encoded), c => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], name));
            const target = document.querySelector(on);
            for (const type of ['dragenter', 'dragover', 'drop'])
              target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
        """, encoded, name, on)

    def wait_done(self, image_name, timeout=120):
        """Waits until the run on image_name ("a.d88", or several as "a.d88,
        b.d88", which the status lists in its language's way) has ended;
        returns data-state."""
        return self.run_async("""
            const [name, timeout, done] = arguments;
            const status = document.getElementById('status');
            const ended = () => ['error', 'choosing'].includes(document.body.dataset.state) ||
                (document.body.dataset.state === 'done' && name.split(', ').every(n => status.textContent.includes(n)));
            if (ended()) { done(document.body.dataset.state); return; }
            const observer = new MutationObserver(() => {
              if (ended()) { observer.disconnect(); done(document.body.dataset.state); }
            });
            observer.observe(document.body, { attributes: true, subtree: true, childList: true, characterData: true });
            setTimeout(() => { observer.disconnect(); done('timeout'); }, timeout * 1000);
        """, image_name, timeout)

    def fetch_bytes(self, url):
        """The bytes behind a blob: URL of the page, fetched in the page."""
        encoded = self.run_async("""
            const [url, done] = arguments;
            fetch(url).then(r => r.arrayBuffer()).then(buffer => {
              let text = '';
              const bytes = new Uint8Array(buffer);
              for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
              done(btoa(text));
            }, error => done('error: ' + error));
        """, url)
        if encoded.startswith("error: "):
            raise AssertionError(f"could not fetch {url}: {encoded}")
        return base64.b64decode(encoded)

    def requests(self):
        """What the browser did since the last call: every URL it requested,
        from the performance log (the page's own requests) and from the
        timeline trace (the page's and its workers'), as (source, url); the
        URLs of scripts the trace saw evaluated; and the console's messages.
        Trace events arrive late, so the log is read until it stays empty."""
        requests, evaluated = [], []
        quiet = 0
        for _ in range(40):
            entries = self.driver.get_log("performance")
            quiet = quiet + 1 if not entries else 0
            if quiet == 3:
                break
            for entry in entries:
                message = json.loads(entry["message"])["message"]
                method, params = message.get("method"), message.get("params", {})
                if method == "Network.requestWillBeSent":
                    requests.append(("log", params["request"]["url"]))
                elif method == "Tracing.dataCollected":
                    for event in params.get("value", [params]):
                        data = event.get("args", {}).get("data", {})
                        if not isinstance(data, dict) or "url" not in data:
                            continue
                        if event.get("name") == "ResourceSendRequest":
                            requests.append(("trace", data["url"]))
                        elif event.get("name") == "EvaluateScript":
                            evaluated.append(data["url"])
            time.sleep(0.25)
        console = [entry["message"] for entry in self.driver.get_log("browser")]
        return requests, evaluated, console


class Firefox(Browser):
    """The same calls, on Firefox through web/firefox/driver.js."""
    name = "firefox"

    def __init__(self, firefox, width=1100, height=1400, language="en-US"):
        environment = dict(os.environ, VORINDAL_FIREFOX_DRIVER_MODULES=FIREFOX_MODULES)
        self.process = subprocess.Popen(
            ["node", os.path.join(_HERE, "firefox", "driver.js"), firefox, language, str(width), str(height)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment, text=True)
        self.width, self.height = width, height

    def _send(self, command, **fields):
        self.process.stdin.write(json.dumps(dict(fields, command=command)) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(f"the Firefox driver ended (status {self.process.wait()}) on {command}")
        answer = json.loads(line)
        if not answer["ok"]:
            raise RuntimeError(f"Firefox: {command}: {answer['error']}")
        return answer["value"]

    def close(self):
        try:
            self._send("close")
        finally:
            self.process.stdin.close()
            self.process.wait(timeout=30)

    def get(self, url):
        self._send("goto", url=url)

    def reload(self):
        self._send("reload")

    def run(self, body, *args):
        return self._send("run", body=body, args=list(args))

    def run_async(self, body, *args):
        return self._send("runAsync", body=body, args=list(args))

    def screenshot(self, path):
        self._send("screenshot", file=path)

    def resize(self, width, height):
        self._send("resize", width=width, height=height)

    def viewport(self, width, height):
        self.resize(width, height)  # puppeteer sets the viewport itself

    def click(self, selector):
        self._send("click", selector=selector)

    def tab(self):
        self._send("key", key="Tab")

    def key(self, name):
        self._send("key", key=name)

    def offline(self, on):
        self._send("offline", on=on)

    def choose(self, path, selector="#image-input"):
        paths = [path] if isinstance(path, str) else path
        self.run("document.querySelector(arguments[0]).value = ''", selector)
        self._send("upload", selector=selector, paths=[os.path.abspath(p) for p in paths])

    def requests(self):
        """As Browser.requests: every URL the page requested (BiDi's network
        events), no trace of evaluated scripts, and the console's messages."""
        time.sleep(0.5)
        taken = self._send("requests")
        return [("bidi", url) for url in taken["requests"]], [], taken["console"]
