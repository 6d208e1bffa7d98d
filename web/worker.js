// The worker: runs the programs' WebAssembly build (createVorindal, joined
// in front of this script with the zip library at build time) on one image
// at a time, away from the page, so that a large image does not freeze it.
'use strict';

// Every byte a program writes, tagged with its stream, in the order written.
class Capture {
  constructor() { this.bytes = new Uint8Array(4096); this.streams = new Uint8Array(4096); this.length = 0; }
  push(stream, byte) {
    if (this.length === this.bytes.length) {
      const bytes = new Uint8Array(this.bytes.length * 2);
      const streams = new Uint8Array(this.bytes.length * 2);
      bytes.set(this.bytes); streams.set(this.streams);
      this.bytes = bytes; this.streams = streams;
    }
    this.bytes[this.length] = byte;
    this.streams[this.length] = stream;
    this.length += 1;
  }
  take() { return { bytes: this.bytes.slice(0, this.length), streams: this.streams.slice(0, this.length) }; }
}

const STDOUT = 1, STDERR = 2;
let capture = null;
// The default print hooks decode as UTF-8 and would mangle the Shift_JIS:
// the page takes the bytes.
const ready = createVorindal({
  preRun: [module => module.FS.init(
    () => null,
    byte => { if (byte !== null && capture) capture.push(STDOUT, byte & 0xff); },
    byte => { if (byte !== null && capture) capture.push(STDERR, byte & 0xff); })],
});

let previousDirectory = null;

// Both programs once on an empty file as soon as the module is there: the
// browser compiles code on its first run, and the person's image should not
// wait for that.
const warm = ready.then(module => {
  const FS = module.FS;
  FS.mkdir('/warm-up');
  FS.chdir('/warm-up');
  FS.writeFile('empty', new Uint8Array(0));
  module.ccall('vorindal_web_cut', 'number', ['string'], ['empty']);
  module.ccall('vorindal_web_d88info', 'number', ['string'], ['empty']);
  module.ccall('vorindal_web_d88info_json', 'number', ['string'], ['empty']);
  FS.chdir('/');
  removeDirectory(FS, '/warm-up');
  // The zip writer's first run is slow for the same reason.
  fflate.zipSync({ warm: new Uint8Array(4096) }, { level: 0 });
  return module;
});

function removeDirectory(FS, directory) {
  for (const name of FS.readdir(directory)) {
    if (name !== '.' && name !== '..') FS.unlink(directory + '/' + name);
  }
  FS.rmdir(directory);
}

async function run(id, file) {
  // How long each step took, for the benchmark (milliseconds).
  const steps = {};
  let stepStart = performance.now();
  const step = name => { const now = performance.now(); steps[name] = now - stepStart; stepStart = now; };
  const [module, image] = await Promise.all([warm, file.arrayBuffer()]);
  const FS = module.FS;
  // A fresh working directory holding only the image: nothing of an earlier
  // run is kept.
  FS.chdir('/');
  if (previousDirectory !== null) removeDirectory(FS, previousDirectory);
  const directory = '/run-' + id;
  previousDirectory = directory;
  FS.mkdir(directory);
  FS.chdir(directory);
  const imageName = file.name && file.name !== '.' && file.name !== '..' ? file.name : 'image';
  FS.writeFile(imageName, new Uint8Array(image));
  step('read the image');

  capture = new Capture();
  const status = module.ccall('vorindal_web_cut', 'number', ['string'], [imageName]);
  const cut = capture.take();
  step('vorindal-cut');

  // What the cutter made: everything in the directory but the image.
  const files = [];
  for (const name of FS.readdir('.')) {
    if (name === '.' || name === '..' || name === imageName) continue;
    if (!FS.isFile(FS.stat(name).mode)) continue;
    files.push({ name, bytes: FS.readFile(name) });
  }

  capture = new Capture();
  const reportStatus = module.ccall('vorindal_web_d88info', 'number', ['string'], [imageName]);
  const report = capture.take();
  capture = new Capture();
  module.ccall('vorindal_web_d88info_json', 'number', ['string'], [imageName]);
  const facts = capture.take();
  step('d88info');
  capture = null;

  let zip = null;
  if (files.length > 0) {
    const entries = {};
    for (const f of files) entries[f.name] = f.bytes;
    // Stored, not deflated: the blocks are small, and storing is instant.
    zip = new Blob([fflate.zipSync(entries, { level: 0 })], { type: 'application/zip' });
  }
  // Blobs made here, where they cost the page nothing; it only names them.
  const cutFiles = files.map(f => ({ name: f.name, blob: new Blob([f.bytes], { type: 'application/octet-stream' }) }));
  step('zip and blobs');
  const transfer = [cut.bytes.buffer, cut.streams.buffer, report.bytes.buffer, report.streams.buffer, facts.bytes.buffer];
  self.postMessage({ type: 'done', id, steps, imageName, status, cut, files: cutFiles, reportStatus, report, facts: facts.bytes, zip }, transfer);
}

self.onmessage = event => {
  const message = event.data;
  if (message.type !== 'run') return;
  run(message.id, message.file).catch(error => {
    self.postMessage({ type: 'failed', id: message.id, error: String(error && error.stack || error) });
  });
};
