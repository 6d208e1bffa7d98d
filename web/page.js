// The page: hands the chosen image to the worker and shows what the
// programs wrote. Every rule, message and status is the programs' own; this
// script only lays their output out.
'use strict';

const STDERR = 2;
const decoder = new TextDecoder('shift_jis');
// The first Shift_JIS text decoded loads the browser's tables: done now,
// not while a result waits to be shown.
decoder.decode(new Uint8Array([0x82, 0xa0]));
const body = document.body;
const input = document.getElementById('image-input');
const dropZone = document.getElementById('drop-zone');
const statusLine = document.getElementById('status');
const messages = document.getElementById('messages');
const fileList = document.getElementById('files');
const zipLink = document.getElementById('zip');
const report = document.getElementById('report');

// The worker is built from the script text the page carries, through a Blob
// URL: a page opened from file:// may not start a worker from a file.
const workerUrl = URL.createObjectURL(new Blob([document.getElementById('worker-source').textContent],
                                               { type: 'text/javascript' }));
let worker = null;
let runId = 0;
let running = false;
let urls = [];

function startWorker() {
  worker = new Worker(workerUrl);
  worker.onmessage = event => {
    const message = event.data;
    if (message.id !== runId) return;
    running = false;
    if (message.type === 'done') show(message);
    else failed(message.error);
  };
  worker.onerror = event => { if (running) { running = false; failed(event.message); } };
}

// What each exit status means, as the cutter's --help puts it.
const STATUS_WORDS = {
  1: 'the image cannot be opened or read',
  2: 'the disk was recognised, but some block is missing, only partly readable, ' +
     'holds a sector the dump marks as unreadable, or could not be written, ' +
     'or standard output could not be written',
};

// The output as runs of one stream each, decoded.
function segments(output) {
  const result = [];
  let start = 0;
  for (let i = 1; i <= output.bytes.length; ++i) {
    if (i === output.bytes.length || output.streams[i] !== output.streams[start]) {
      result.push({ stream: output.streams[start], text: decoder.decode(output.bytes.subarray(start, i)) });
      start = i;
    }
  }
  return result;
}

function clear() {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  messages.replaceChildren();
  fileList.replaceChildren();
  report.replaceChildren();
  zipLink.hidden = true;
  zipLink.removeAttribute('href');
  statusLine.removeAttribute('data-status');
}

// 4096 as "4,096". (toLocaleString would load the browser's locale data on
// first use: tens of milliseconds.)
function groupDigits(number) { return String(number).replace(/\B(?=(\d{3})+$)/g, ','); }

function blobUrl(blob) {
  const url = URL.createObjectURL(blob);
  urls.push(url);
  return url;
}

// Each block as d88info --json checks it, by name, in the plan's order: its
// outcome comes from the cutting plan's own rule, the one the cutter cuts
// by. Empty when d88info checked no disk.
function blockFacts(bytes) {
  try {
    const facts = JSON.parse(new TextDecoder().decode(bytes).split('\n')[0]);
    return new Map((facts.check ? facts.check.blocks : []).map(block => [block.name, block]));
  } catch (error) {
    return new Map();
  }
}

// The words for a file's outcome; each kind also marks its list item.
function outcomeWords(block) {
  if (!block) return [{ kind: 'unknown', text: 'see the messages' }];
  const words = [];
  if (block.outcome === 'whole') words.push({ kind: 'whole', text: 'whole' });
  if (block.outcome === 'partial') {
    words.push({ kind: 'partial', text: `partial: ${block.delivered} of ${block.length} bytes kept, the rest zeros` });
  }
  if (block.read_error) words.push({ kind: 'read-error', text: 'read error recorded' });
  if (words.length === 0) words.push({ kind: 'unknown', text: String(block.outcome) });
  return words;
}

function outcomeItem(name, file, words, said) {
  const item = document.createElement('li');
  item.dataset.outcome = words.map(w => w.kind).join(' ');
  if (file) {
    const link = document.createElement('a');
    link.download = name;
    link.href = blobUrl(file.blob);
    link.textContent = name;
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = ` ${groupDigits(file.blob.size)} bytes — `;
    item.append(link, size);
  } else {
    item.append(`${name} — `);
  }
  words.forEach((word, i) => {
    const label = document.createElement('span');
    label.className = 'outcome ' + word.kind;
    label.textContent = (i > 0 ? '; ' : '') + ({ whole: '✔ ', 'not-cut': '✘ ' }[word.kind] || '⚠ ') + word.text;
    item.append(label);
  });
  // What the cutter itself wrote about it.
  for (const line of said) {
    const span = document.createElement('span');
    span.className = 'said';
    span.textContent = line;
    item.append(span);
  }
  return item;
}

function show(result) {
  const shown = performance.now();
  clear();
  const parts = segments(result.cut);
  const errorLines = [];
  for (const part of parts) {
    const span = document.createElement('span');
    span.textContent = part.text;
    if (part.stream === STDERR) {
      span.className = 'stderr';
      errorLines.push(...part.text.split('\n').filter(line => line !== ''));
    }
    messages.append(span);
  }

  // Every file the cutter made; when it recognised the disk (it says so),
  // also every block it made no file of, as not cut.
  const facts = blockFacts(result.facts);
  const files = new Map(result.files.map(file => [file.name, file]));
  const recognised = result.cut.bytes.length > 0;
  const names = [...new Set([...(recognised ? facts.keys() : []), ...files.keys()])];
  for (const name of names) {
    const file = files.get(name);
    const words = file ? outcomeWords(facts.get(name)) : [{ kind: 'not-cut', text: 'not cut' }];
    fileList.append(outcomeItem(name, file, words, errorLines.filter(line => line.startsWith(name + ': '))));
  }
  if (result.zip) {
    zipLink.href = blobUrl(result.zip);
    zipLink.hidden = false;
  }

  report.textContent = segments(result.report).map(part => part.text).join('');

  let words;
  if (result.status === 0) {
    // The cutter ends without a word on any other image.
    words = result.cut.bytes.length === 0 ? 'not the disk this tool cuts' : 'all ten blocks cut in full';
  } else {
    words = STATUS_WORDS[result.status] || 'unexpected';
  }
  statusLine.textContent = `exit status ${result.status}: ${words} (${result.imageName})`;
  statusLine.dataset.status = String(result.status);
  body.dataset.state = 'done';
  // For the benchmark: where the time of the run went.
  body.dataset.steps = JSON.stringify({ ...result.steps, 'page shows it': performance.now() - shown });
}

function failed(error) {
  clear();
  statusLine.textContent = 'The page could not run the programs: ' + error;
  statusLine.dataset.status = 'error';
  body.dataset.state = 'error';
}

function choose(file) {
  if (!file) return;
  // Another image starts afresh, even in the middle of a run.
  if (running) { worker.terminate(); startWorker(); }
  clear();
  runId += 1;
  running = true;
  body.dataset.state = 'running';
  statusLine.textContent = `Running the cutter on ${file.name}…`;
  worker.postMessage({ type: 'run', id: runId, file });
}

input.addEventListener('change', () => choose(input.files[0]));
for (const type of ['dragenter', 'dragover']) {
  dropZone.addEventListener(type, event => { event.preventDefault(); dropZone.classList.add('over'); });
}
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('over'));
dropZone.addEventListener('drop', event => {
  event.preventDefault();
  dropZone.classList.remove('over');
  choose(event.dataTransfer.files[0]);
});
// A file dropped beside the zone would make the browser open it in place of the page.
window.addEventListener('dragover', event => event.preventDefault());
window.addEventListener('drop', event => event.preventDefault());

startWorker();
