// Headless Firefox for the page's test, driven by puppeteer-core over
// WebDriver BiDi: Debian has no geckodriver. Reads one JSON command a line
// on standard input and answers each with one JSON line on standard output
// ({"ok": true, "value": ...} or {"ok": false, "error": "..."}).
//
//   node web/firefox/driver.js FIREFOX LANGUAGE WIDTH HEIGHT
//
// Scripts run as the test's own (privileged) code, not as the page's, so
// the page's Content-Security-Policy does not stand in their way; a
// violation of it by the page itself is recorded through the page's
// securitypolicyviolation event.
'use strict';
const path = require('path');
const readline = require('readline');

const here = __dirname;
const puppeteer = require(require.resolve('puppeteer-core', { paths: [process.env.VORINDAL_FIREFOX_DRIVER_MODULES || here] }));

const [executablePath, language, width, height] = process.argv.slice(2);

const requests = [];
const consoleMessages = [];

async function main() {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath,
    headless: true,
    defaultViewport: { width: Number(width), height: Number(height) },
    extraPrefsFirefox: {
      'intl.accept_languages': language,
      'intl.locale.requested': language,
      // Nothing of its own over the network while the test runs.
      'app.update.enabled': false,
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
    },
  });
  const page = await browser.newPage();
  page.on('request', request => requests.push(request.url()));
  page.on('console', message => consoleMessages.push(message.text()));
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', event => {
      console.error(`Content Security Policy violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  });

  const call = (body, args) => `(function () { ${body} }).apply(null, ${JSON.stringify(args)})`;
  const commands = {
    goto: async ({ url }) => { await page.goto(url, { waitUntil: 'load' }); return null; },
    reload: async () => { await page.reload({ waitUntil: 'load' }); return null; },
    run: async ({ body, args }) => page.evaluate(call(body, args)),
    runAsync: async ({ body, args }) =>
      page.evaluate(`new Promise(done => { (function () { ${body} }).apply(null, ${JSON.stringify(args)}.concat([done])); })`),
    upload: async ({ selector, paths }) => {
      const element = await page.$(selector);
      if (!element) throw new Error(`no element ${selector}`);
      await element.uploadFile(...paths.map(p => path.resolve(p)));
      return null;
    },
    screenshot: async ({ file }) => { await page.screenshot({ path: file }); return null; },
    resize: async ({ width: w, height: h }) => { await page.setViewport({ width: w, height: h }); return null; },
    click: async ({ selector }) => { await page.click(selector); return null; },
    key: async ({ key }) => { await page.keyboard.press(key); return null; },
    offline: async ({ on }) => { await page.setOfflineMode(on); return null; },
    requests: async () => {
      const taken = { requests: requests.splice(0), console: consoleMessages.splice(0) };
      return taken;
    },
    close: async () => { await browser.close(); return null; },
  };

  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    let answer;
    try {
      const command = JSON.parse(line);
      const value = await commands[command.command](command);
      answer = { ok: true, value: value === undefined ? null : value };
      if (command.command === 'close') {
        process.stdout.write(JSON.stringify(answer) + '\n');
        return;
      }
    } catch (error) {
      answer = { ok: false, error: String(error && error.stack || error) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
  await browser.close();
}

main().then(() => process.exit(0), error => {
  process.stdout.write(JSON.stringify({ ok: false, error: String(error && error.stack || error) }) + '\n');
  process.exit(1);
});
