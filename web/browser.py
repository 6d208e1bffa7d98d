"""Headless Chromium through Selenium, for the page's test and benchmark.

Starts the browser with the network off, the page's requests logged
(performance log) and a devtools.timeline trace, which also shows what a
Web Worker fetches. Debian: chromium, chromium-driver, python3-selenium
(for /usr/bin/python3).
"""
import base64
import json
import os
import shutil
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# Where the browser is when CHROMIUM is not set: the first of these on PATH.
_BROWSERS = ("chromium", "chromium-browser", "google-chrome")


def find_browser():
    """The browser and its driver, or (None, reason)."""
    browser = os.environ.get("CHROMIUM") or next(filter(None, map(shutil.which, _BROWSERS)), None)
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    if not browser:
        return None, "no chromium on PATH (set CHROMIUM)"
    if not driver:
        return None, "no chromedriver on PATH (set CHROMEDRIVER)"
    return (browser, driver), None


class Browser:
    def __init__(self, browser, driver, width=1100, height=1400):
        self.profile = tempfile.mkdtemp(prefix="vorindal-web-profile-")
        options = webdriver.ChromeOptions()
        options.binary_location = browser
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-default-apps", "--disable-extensions", "--lang=en-US",
                     f"--window-size={width},{height}", f"--user-data-dir={self.profile}"):
            options.add_argument(flag)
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

    def choose(self, path):
        """Chooses a file in #image-input, as a person would."""
        self.driver.find_element("id", "image-input").send_keys(os.path.abspath(path))

    def drop(self, path, name):
        """Drops the file's bytes on the drop zone as a file called name."""
        with open(path, "rb") as f:
            encoded = base64.b64encode(f.read()).decode("ascii")
        self.driver.execute_script("""
            const [encoded, name] = arguments;
            const bytes = Uint8Array.from(atob(encoded), c => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], name));
            const zone = document.getElementById('drop-zone');
            for (const type of ['dragenter', 'dragover', 'drop'])
              zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
        """, encoded, name)

    def wait_done(self, image_name, timeout=120):
        """Waits until the run on image_name has ended; returns data-state."""
        return self.driver.execute_async_script("""
            const [name, timeout, done] = arguments;
            const status = document.getElementById('status');
            const ended = () => document.body.dataset.state === 'error' ||
                (document.body.dataset.state === 'done' && status.textContent.includes('(' + name + ')'));
            if (ended()) { done(document.body.dataset.state); return; }
            const observer = new MutationObserver(() => {
              if (ended()) { observer.disconnect(); done(document.body.dataset.state); }
            });
            observer.observe(document.body, { attributes: true, subtree: true, childList: true, characterData: true });
            setTimeout(() => { observer.disconnect(); done('timeout'); }, timeout * 1000);
        """, image_name, timeout)

    def fetch_bytes(self, url):
        """The bytes behind a blob: URL of the page, fetched in the page."""
        encoded = self.driver.execute_async_script("""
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
