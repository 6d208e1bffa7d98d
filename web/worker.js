// The worker: runs the programs' WebAssembly build (createVorindal, joined
// in front of this script with the zip library at build time) on what the
// person gave, away from the page, so that a large image does not freeze it.
// What an input is, is the programs' decision (page_run.h): this script only
// puts files where they can read them and unpacks an archive they do not
// take for an image.
'use strict';

// Every byte a program writes, tagged with its stream, in the order written.
class Capture {
  constructor() { this.bytes = new Uint8Array(1024); this.streams = new Uint8Array(1024); this.length = 0; }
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

// Small images the programs are run on before the person's: a D88 whose one
// sector is a boot sector with the signature (the cutter then looks for
// every block), and a flux image of a few tracks of plain clock (the loop
// and the search for marks run through every value, finding no sector).
function warmUpImages() {
  const d88 = new Uint8Array(0x2b0 + 16 + 256);
  const d88View = new DataView(d88.buffer);
  d88View.setUint32(0x1c, d88.length, true);  // the disk's size
  d88View.setUint32(0x20, 0x2b0, true);  // track 0, after the header
  d88.set([0, 0, 1, 1], 0x2b0);  // C, H, R, N: 256 bytes
  d88View.setUint16(0x2b0 + 4, 1, true);  // sectors in the track
  d88View.setUint16(0x2b0 + 14, 256, true);  // data bytes
  d88.set(new TextEncoder().encode('Vorindal BootSys'), 0x2b0 + 16 + 1);

  const tracks = 4, values = 50000;
  const trackAt = t => 16 + 4 * tracks + t * (16 + 2 * values);
  const scp = new Uint8Array(trackAt(tracks));
  const scpView = new DataView(scp.buffer);
  scp.set(new TextEncoder().encode('SCP'), 0);
  scp[5] = 1;  // revolutions
  scp[7] = tracks - 1;  // the last track
  for (let t = 0; t < tracks; ++t) {
    const at = trackAt(t);
    scpView.setUint32(16 + 4 * t, at, true);
    scp.set(new TextEncoder().encode('TRK'), at);
    scp[at + 3] = t;
    scpView.setUint32(at + 4, values * 200, true);  // the revolution's ticks
    scpView.setUint32(at + 8, values, true);
    scpView.setUint32(at + 12, 16, true);  // where its values start
    // 4 and 6 us between transitions, in 25 ns ticks, big-endian.
    for (let i = 0; i < values; ++i) scpView.setUint16(at + 16 + 2 * i, i % 3 === 2 ? 240 : 160);
  }
  return { 'empty': new Uint8Array(0), 'warm.d88': d88, 'warm.scp': scp };
}

// The programs once on each warm-up image as soon as the module is there:
// the browser compiles code on its first run, and the person's image should
// not wait for that.
const warm = ready.then(module => {
  const FS = module.FS;
  FS.mkdir('/warm-up');
  FS.chdir('/warm-up');
  capture = new Capture();
  for (const [name, bytes] of Object.entries(warmUpImages())) {
    FS.writeFile(name, bytes);
    module.ccall('vorindal_web_open', 'number', ['string'], [name]);
    module.ccall('vorindal_web_is_disk_image', 'number', [], []);
    module.ccall('vorindal_web_cut', 'string', [], []);
    module.ccall('vorindal_web_report', 'number', ['string', 'string'], ['/warm-up/report', 'ja']);
    module.ccall('vorindal_web_close', null, [], []);
  }
  capture = null;
  FS.chdir('/');
  removeTree(FS, '/warm-up');
  // The zip writer's first run is slow for the same reason.
  fflate.zipSync({ warm: new Uint8Array(4096) }, { level: 0 });
  return module;
});

function removeTree(FS, path) {
  if (FS.isDir(FS.stat(path).mode)) {
    for (const name of FS.readdir(path)) {
      if (name !== '.' && name !== '..') removeTree(FS, path + '/' + name);
    }
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

// A name the in-memory file system takes as one file name.
function fileName(name) {
  const plain = String(name || '').replace(/[/\n\0]/g, '_');
  return plain === '' || plain === '.' || plain === '..' ? 'image' : plain;
}

// Writes bytes to `path`, making the folders above it.
function writeFile(FS, path, bytes) {
  const parts = path.split('/');
  for (let i = 1; i < parts.length; ++i) {
    const folder = parts.slice(0, i).join('/');
    if (folder && !FS.analyzePath(folder).exists) FS.mkdir(folder);
  }
  FS.writeFile(path, bytes);
}

// Every file under `folder`, as paths relative to the working directory.
function filesUnder(FS, folder) {
  const found = [];
  for (const name of FS.readdir(folder).sort()) {
    if (name === '.' || name === '..') continue;
    const path = folder + '/' + name;
    if (FS.isDir(FS.stat(path).mode)) found.push(...filesUnder(FS, path));
    else found.push(path);
  }
  return found;
}

// What an archive holds, unpacked: { gzip, entries: { path: bytes } }; null
// when the bytes are no zip or gzip.
function unpack(name, bytes) {
  try {
    if (bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b) {
      const entries = {};
      for (const [entry, data] of Object.entries(fflate.unzipSync(bytes))) {
        if (!entry.endsWith('/')) entries[entry] = data;
      }
      return { gzip: false, entries };
    }
    if (bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b) {
      return { gzip: true, entries: { [name.replace(/\.gz$/i, '') || 'image']: fflate.gunzipSync(bytes) } };
    }
  } catch (error) {
    // Not an archive after all, or a broken one: the file stays what the
    // programs said it is.
  }
  return null;
}

let previousDirectory = null;
let pendingChoice = null;

// Opens `paths` (joined one a line) and tells whether the programs could
// read them and take them for a disk image.
function open(module, paths) {
  const opened = module.ccall('vorindal_web_open', 'number', ['string'], [paths.join('\n')]) === 1;
  return { opened, image: opened && module.ccall('vorindal_web_is_disk_image', 'number', [], []) === 1 };
}

async function run(id, inputs, folder, sent) {
  // How long each step took, for the benchmark (milliseconds).
  const steps = { 'to the worker': performance.timeOrigin + performance.now() - sent };
  let stepStart = performance.now();
  const step = name => { const now = performance.now(); steps[name] = now - stepStart; stepStart = now; };
  const module = await warm;
  // Read at once: the worker may wait, and a promise per file costs a turn each.
  const reader = new FileReaderSync();
  const contents = inputs.map(input => reader.readAsArrayBuffer(input.file));
  const FS = module.FS;
  // A fresh working directory holding only the input: nothing of an earlier
  // run is kept.
  FS.chdir('/');
  if (previousDirectory !== null) removeTree(FS, previousDirectory);
  const directory = '/run-' + id;
  previousDirectory = directory;
  FS.mkdir(directory);
  FS.chdir(directory);

  let paths;
  let unpacked = null;
  if (folder) {
    // A folder is one input (a stream set): its files keep their places.
    for (let i = 0; i < inputs.length; ++i) {
      const relative = inputs[i].path.split('/').map(fileName).join('/');
      writeFile(FS, relative, new Uint8Array(contents[i]));
    }
    paths = [inputs[0].path.split('/').map(fileName)[0]];
  } else {
    paths = inputs.map((input, i) => {
      const name = fileName(input.file.name);
      // The file system keeps the bytes as they are, not a copy.
      FS.writeFile(name, new Uint8Array(contents[i]), { canOwn: true });
      return name;
    });
  }
  step('read the input');
  let state = open(module, paths);
  if (!folder && paths.length === 1 && !state.image) {
    // A file that is no disk image may be an archive of one (the module,
    // built without libarchive, cannot read it itself).
    const archiveContents = unpack(paths[0], new Uint8Array(contents[0]));
    if (archiveContents && Object.keys(archiveContents.entries).length > 0) {
      const { gzip, entries } = archiveContents;
      // The archive's files take its place, in a folder of its name (a
      // gzip's one file as itself), so that the programs name them so.
      const archive = paths[0];
      module.ccall('vorindal_web_close', null, [], []);
      FS.unlink(archive);
      const into = gzip ? '.' : archive;
      if (!gzip) FS.mkdir(into);
      for (const [entry, bytes] of Object.entries(entries)) {
        writeFile(FS, (gzip ? '' : into + '/') + entry.split('/').map(fileName).join('/'), bytes);
      }
      const entryPaths = gzip ? Object.keys(entries).map(fileName) : filesUnder(FS, into);
      // The whole archive may be one input (a stream set); else each file
      // the programs take for an image is a choice.
      let images = [];
      if (!gzip && open(module, [into]).image) {
        images = [into];
      } else {
        // A stream set zipped in its folder (`zip -r set.zip set/`) is one
        // input, in the place of its first track file, as the programs take it.
        const sets = new Set();
        for (const path of entryPaths) {
          const slash = path.lastIndexOf('/');
          const set = path.slice(0, slash);
          if (!gzip && slash > into.length && /^track\d\d\.[01]\.raw$/.test(path.slice(slash + 1))) {
            if (!sets.has(set) && open(module, [set]).image) images.push(set);
            sets.add(set);
          } else if (open(module, [path]).image) {
            images.push(path);
          }
        }
      }
      const shortName = path => gzip ? path : path.slice(into.length + 1);
      if (images.length > 1) {
        const choice = await new Promise(resolve => {
          pendingChoice = { id, resolve };
          self.postMessage({ type: 'choose', id, archive, images: images.map(shortName) });
        });
        images = [gzip ? choice : into + '/' + choice];
      }
      // No image inside: the archive itself is what the programs look at.
      if (images.length === 0) {
        removeTree(FS, gzip ? entryPaths[0] : into);
        FS.writeFile(archive, new Uint8Array(contents[0]));
        images = [archive];
      } else {
        unpacked = { archive, entry: images[0] === into ? '' : shortName(images[0]), inputs: gzip ? entryPaths : [into] };
      }
      paths = [images[0]];
      state = open(module, paths);
      step('unpack');
    }
  }

  capture = new Capture();
  const result = module.ccall('vorindal_web_cut', 'string', [], []);
  const cut = capture.take();
  step('vorindal-cut');

  // What the cutter made: every file in the working directory that is not
  // part of the input.
  const inputNames = new Set(folder ? paths : paths.map(path => path.split('/')[0]));
  if (unpacked) for (const name of unpacked.inputs) inputNames.add(name.split('/')[0]);
  const files = [];
  for (const name of FS.readdir('.')) {
    if (name === '.' || name === '..' || inputNames.has(name)) continue;
    if (!FS.isFile(FS.stat(name).mode)) continue;
    files.push({ name, bytes: FS.readFile(name) });
  }
  step('files read back');
  // The bytes, not Blobs: making ten Blobs and their URLs costs more than the
  // cut, and the page shows the list before it makes them.
  steps.sent = performance.timeOrigin + performance.now();
  self.postMessage({ type: 'cut', id, steps: { ...steps }, names: paths, unpacked, result, cut,
                     files: files.map(f => ({ name: f.name, bytes: f.bytes.slice() })) },
                   [cut.bytes.buffer, cut.streams.buffer]);
  delete steps.sent;
  // The zip right after the files, before the report: a person may want it
  // long before the report on a flux image is made.
  if (files.length > 0) {
    const entries = {};
    for (const f of files) entries[f.name] = f.bytes;
    // Stored, not deflated: the blocks are small, and storing is instant.
    const zip = new Blob([fflate.zipSync(entries, { level: 0 })], { type: 'application/zip' });
    self.postMessage({ type: 'zip', id, zip });
  }
  step('zip');

  // Then the report: for a flux image the programs decode the rest of the
  // disk for it, which takes far longer than the cut. In both of the page's
  // languages, so that a change of language shows it again in the other.
  const reports = {};
  for (const language of ['ja', 'en']) {
    capture = new Capture();
    const reportFile = `/report-${id}-${language}`;
    module.ccall('vorindal_web_report', 'number', ['string', 'string'], [reportFile, language]);
    const checkStart = module.ccall('vorindal_web_report_check_start', 'number', [], []);
    // The map of the disk, its lines from the report just written.
    const map = module.ccall('vorindal_web_map', 'string', ['string'], [reportFile]);
    const said = capture.take();
    capture = null;
    let report = FS.analyzePath(reportFile).exists ? FS.readFile(reportFile) : new Uint8Array(0);
    if (FS.analyzePath(reportFile).exists) FS.unlink(reportFile);
    // When the input could not be read, d88info says so on its streams.
    if (said.bytes.length > 0) report = said.bytes;
    reports[language] = { report, checkStart, map };
  }
  module.ccall('vorindal_web_close', null, [], []);
  step('d88info');
  self.postMessage({ type: 'report', id, steps, reports }, [reports.ja.report.buffer, reports.en.report.buffer]);
}

self.onmessage = event => {
  const message = event.data;
  if (message.type === 'chosen' && pendingChoice && pendingChoice.id === message.id) {
    const { resolve } = pendingChoice;
    pendingChoice = null;
    resolve(message.image);
    return;
  }
  if (message.type !== 'run') return;
  run(message.id, message.inputs, message.folder, message.sent).catch(error => {
    self.postMessage({ type: 'failed', id: message.id, error: String(error && error.stack || error) });
  });
};
