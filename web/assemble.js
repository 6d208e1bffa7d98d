// Puts the page together into one file: index.html with its style, its
// script and the worker's source (the zip library, the programs' module and
// worker.js) inline, and a Content-Security-Policy that allows exactly those
// inline parts by their hashes and nothing from anywhere. Beside it, for a
// page served over http(s): the web manifest, its icon and the service
// worker that keeps those files for offline use.
//
//   node web/assemble.js MODULE.js FFLATE_UMD.js OUTPUT.html
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [modulePath, fflatePath, outputPath] = process.argv.slice(2);
if (!outputPath) {
  console.error('usage: node web/assemble.js MODULE.js FFLATE_UMD.js OUTPUT.html');
  process.exit(2);
}
const here = __dirname;
const read = file => fs.readFileSync(file, 'utf8');

const style = read(path.join(here, 'page.css'));
const pageScript = read(path.join(here, 'page.js'));
// The module would fetch its own embedded wasm as a data: URL, which the
// policy refuses (and logs); with no fetch in its scope it decodes the base64
// itself.
const moduleSource = `var createVorindal = (function (fetch) {\n${read(modulePath)}\nreturn createVorindal;\n})(undefined);`;
const workerSource = [read(fflatePath), moduleSource, read(path.join(here, 'worker.js'))].join('\n;\n');

// Inside a <script> element these would end it early or change how the
// parser reads the rest.
for (const [name, text] of [['page.js', pageScript], ['worker source', workerSource]]) {
  if (/<\/script|<!--|<script/i.test(text)) {
    console.error(`assemble: the ${name} holds text that would break its <script> element`);
    process.exit(1);
  }
}
if (/<\/style/i.test(style)) {
  console.error('assemble: page.css holds </style');
  process.exit(1);
}

const hash = text => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
// wasm-unsafe-eval: compiling the embedded WebAssembly. blob: for the worker
// and for reading back the files the page made (the downloads). 'self' for
// the service worker and the manifest, the page's own files, when served.
const csp = [
  "default-src 'none'",
  `script-src ${hash(pageScript)} 'wasm-unsafe-eval'`,
  "worker-src blob: 'self'",
  'connect-src blob:',
  "manifest-src 'self'",
  `style-src ${hash(style)}`,
  "img-src data: 'self'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

const template = read(path.join(here, 'index.html'));
const fill = { '@CSP@': csp, '@STYLE@': style, '@PAGE_SCRIPT@': pageScript, '@WORKER_SOURCE@': workerSource };
let page = template;
for (const [key, value] of Object.entries(fill)) {
  if (page.split(key).length !== 2) {
    console.error(`assemble: ${key} must appear once in index.html`);
    process.exit(1);
  }
  page = page.replace(key, () => value);
}
const folder = path.dirname(outputPath);
fs.mkdirSync(folder, { recursive: true });
fs.writeFileSync(outputPath, page);

const version = crypto.createHash('sha256').update(page, 'utf8').digest('hex').slice(0, 16);
const serviceWorker = read(path.join(here, 'service-worker.js'));
if (serviceWorker.split('@VERSION@').length !== 2) {
  console.error('assemble: @VERSION@ must appear once in service-worker.js');
  process.exit(1);
}
fs.writeFileSync(path.join(folder, 'service-worker.js'), serviceWorker.replace('@VERSION@', version));
fs.copyFileSync(path.join(here, 'icon.svg'), path.join(folder, 'icon.svg'));
const manifest = {
  name: 'vorindal-cut',
  short_name: 'vorindal-cut',
  description: 'Cuts the ten data blocks out of a disk image of the disk 天, in the browser, offline.',
  lang: 'ja',
  start_url: './index.html',
  scope: './',
  display: 'standalone',
  background_color: '#ffffff',
  theme_color: '#1d3557',
  icons: [{ src: 'icon.svg', sizes: 'any', type: 'image/svg+xml', purpose: 'any' }],
};
fs.writeFileSync(path.join(folder, 'manifest.webmanifest'), JSON.stringify(manifest, null, 2) + '\n');
