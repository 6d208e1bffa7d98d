// The page: hands what the person chose to the worker and shows what the
// programs made of it, in Japanese or English. Every rule is the programs'
// own: what happened (the result's "kind"), each block's outcome and the
// sector behind it come from the C++ code; this script only puts them into
// words and lays them out.
'use strict';

const STDERR = 2;
// The cutter's messages are Shift_JIS, as the cutter writes them; d88info's
// report comes in UTF-8, in the page's language.
const decoder = new TextDecoder('shift_jis');
const reportDecoder = new TextDecoder('utf-8');
// The first Shift_JIS text decoded loads the browser's tables: done now,
// not while a result waits to be shown.
decoder.decode(new Uint8Array([0x82, 0xa0]));
const body = document.body;
const $ = id => document.getElementById(id);
const input = $('image-input');
const folderInput = $('folder-input');
const dropZone = $('drop-zone');
const statusBox = $('status');
const statusWords = $('status-words');
const problems = $('problems');
const messages = $('messages');
const fileList = $('files');
const zipLink = $('zip');
const reportTracks = $('report-tracks');
const reportCheck = $('report-check');
const entryChoice = $('entry-choice');
const about = $('about');
const chooseAgain = $('choose-again');
const nextStep = $('next-step');
const languageButton = $('language');

// 4096 as "4,096". (toLocaleString would load the browser's locale data on
// first use: tens of milliseconds.)
const digits = number => String(number).replace(/\B(?=(\d{3})+$)/g, ',');
const id = s => `${s.c}/${s.h}/${s.r}`;

// A format's name as Japanese says it, where it is not the name itself.
const JAPANESE_FORMAT_NAMES = { 'raw 2D': '2D のベタイメージ' };

// The page's own words. The programs' words (the cutter's messages,
// d88info's report, which comes in the page's language from the programs'
// catalog, and a recorded read error's name, from the same catalog) are
// shown as written.
const WORDS = {
  en: {
    title: 'vorindal-cut in the browser',
    about: 'Cuts the ten data blocks (INIT, OPMDRV, MUS00 to MUS07) out of a disk image of the disk labelled 天 ' +
      'of the X1 edition of Vorindal, and shows what the image holds. The programs run on this computer, inside ' +
      'this page: the image never leaves your computer; nothing is uploaded.',
    chooseTitle: '1. Choose an image',
    inputLabel: 'Disk image (D88 or any format the programs read, also in a .zip or .gz). Several files at once are read as several reads of one disk.',
    dropHint: 'or drop the files here',
    folderLabel: 'A folder (a KryoFlux stream set):',
    chooseAgain: 'Choose another',
    resultTitle: '2. What the cutter did',
    idle: 'No image chosen yet.',
    running: names => `Running the cutter on ${names}…`,
    filesTitle: 'Files cut',
    messagesTitle: 'Messages the cutter wrote',
    zip: 'All files as one zip (vorindal-cut-files.zip)',
    reportSummary: "d88info's report on the image (why a block was or was not cut)",
    toCheck: 'Go to the block-by-block check',
    reportMaking: 'd88info is still making the report…',
    noFiles: '(none)',
    noMessages: '(the cutter wrote nothing)',
    bytes: n => `${digits(n)} bytes`,
    reads: n => `${n} reads of one disk`,
    together: n => `${n} files chosen together`,
    fromArchive: (archive, entry) => entry ? `${entry} from ${archive}` : `${archive}, unpacked`,
    chooseEntry: archive => `${archive} holds several disk images. Choose one:`,
    exitStatus: n => `exit status ${n}`,
    kind: {
      whole: () => 'All ten blocks were cut in full.',
      damaged: () => 'This is the disk 天, but not every block could be cut whole:',
      'other-disk': name => `A disk image, but not the disk 天 (disk name: ${name || 'none'}). Nothing was cut.`,
      'not-an-image': () => 'This is not a disk image. Nothing was cut.',
      'cannot-read': () => 'The image could not be opened or read. Nothing was cut.',
      'reads-disagree': () => 'These files are not reads of one disk. Nothing was cut; the messages say which sector differs.',
      'no-stream-files': () => 'This folder holds no KryoFlux stream files (trackNN.S.raw). Nothing was cut.',
    },
    // What to do next, for each kind of outcome.
    next: {
      whole: 'Save the files: each by its link, or all of them as one zip.',
      damaged: 'Have another read of the disk? Choose both files at once: each sector is taken from a read that holds it whole.',
      'other-disk': 'This page cuts only the disk labelled 天. If it came with other disks, choose the image of that one.',
      'not-an-image': formats => `The page takes a disk image (D88, ${formats.join(', ')}), several reads of one disk ` +
        'chosen at once, a folder of KryoFlux stream files, or any of these in a .zip or .gz.',
      'cannot-read': 'The messages below say why. Make sure the file is complete (copy it again), then choose it again.',
      'reads-disagree': 'Choose together only reads of the same disk; choose an image of another disk (or of another ' +
        'copy of it) on its own.',
      'no-stream-files': 'Choose the folder that holds the trackNN.S.raw files themselves, not one above it; a disk ' +
        'image inside a folder is chosen as a file.',
    },
    whole: 'whole',
    notWritten: 'not written (see the messages)',
    where: s => s.index === 0 ? `its first sector, ${id(s)},` : `sector ${id(s)} (number ${s.index + 1} of the block)`,
    why: s => s.state === 'missing' ? 'is not in the image'
      : s.data_size < s.step ? `holds only ${digits(s.data_size)} of ${digits(s.step)} bytes`
        : `ends with the file after ${digits(s.got)} of ${digits(s.step)} bytes`,
    notCut: s => `not cut: ${WORDS.en.where(s)} ${WORDS.en.why(s)}`,
    partial: (b, s) => `${digits(b.delivered)} of ${digits(b.length)} bytes; the rest are zeros: ${WORDS.en.where(s)} ${WORDS.en.why(s)}`,
    readError: s => `read error recorded in sector ${id(s)} (${s.read_error})`,
    failed: error => `The page could not run the programs: ${error}`,
  },
  ja: {
    title: 'vorindal-cut（ブラウザ版）',
    about: 'X1 版 Vorindal の「ディスク天」のディスクイメージから、10 個のデータブロック（INIT、OPMDRV、MUS00〜MUS07）を' +
      '切り出し、イメージの中身を表示します。プログラムはこのページの中、このコンピュータ上で動きます。' +
      'イメージがこのコンピュータの外に出ることはなく、どこにもアップロードされません。',
    chooseTitle: '1. イメージを選ぶ',
    inputLabel: 'ディスクイメージ（D88 またはプログラムが読めるどの形式でも。.zip や .gz に入ったままでも可）。複数のファイルを一度に選ぶと、同じディスクを何度か読み取ったものとして扱います。',
    dropHint: 'またはファイルをここにドロップ',
    folderLabel: 'フォルダ（KryoFlux のストリーム一式）：',
    chooseAgain: '別のイメージを選ぶ',
    resultTitle: '2. 切り出しの結果',
    idle: 'まだイメージが選ばれていません。',
    running: names => `${names} を処理しています…`,
    filesTitle: '切り出したファイル',
    messagesTitle: '切り出し時のメッセージ',
    zip: '全ファイルを zip で（vorindal-cut-files.zip）',
    reportSummary: 'd88info によるイメージの報告（各ブロックを切り出せた理由・切り出せなかった理由）',
    toCheck: 'ブロックごとの検査へ移動',
    reportMaking: 'd88info が報告を作っているところです…',
    noFiles: '（なし）',
    noMessages: '（メッセージはありません）',
    bytes: n => `${digits(n)} バイト`,
    reads: n => `同じディスクの ${n} 回の読み取り`,
    together: n => `一度に選んだ ${n} 個のファイル`,
    fromArchive: (archive, entry) => entry ? `${archive} の中の ${entry}` : `${archive}（展開済み）`,
    chooseEntry: archive => `${archive} には複数のディスクイメージが入っています。一つ選んでください：`,
    exitStatus: n => `終了ステータス ${n}`,
    kind: {
      whole: () => '10 個のブロックをすべて完全に切り出しました。',
      damaged: () => '「ディスク天」ですが、完全には切り出せなかったブロックがあります：',
      'other-disk': name => `ディスクイメージですが、「ディスク天」ではありません（ディスク名：${name || 'なし'}）。何も切り出していません。`,
      'not-an-image': () => 'ディスクイメージではありません。何も切り出していません。',
      'cannot-read': () => 'イメージを開けないか、読み込めませんでした。何も切り出していません。',
      'reads-disagree': () => 'これらのファイルは同じディスクの読み取りではありません。何も切り出していません。どのセクタが食い違うかはメッセージにあります。',
      'no-stream-files': () => 'このフォルダには KryoFlux のストリームファイル（trackNN.S.raw）がありません。何も切り出していません。',
    },
    next: {
      whole: 'ファイルはそれぞれのリンクから、またはまとめて一つの zip で保存できます。',
      damaged: 'このディスクを読み取ったイメージがほかにもあれば、両方のファイルを一度に選んでください。セクタごとに完全な方を使います。',
      'other-disk': 'このページが切り出すのは「ディスク天」だけです。複数枚組なら、「ディスク天」のイメージを選んでください。',
      'not-an-image': formats => `選べるのは、ディスクイメージ（D88、${formats.map(name => JAPANESE_FORMAT_NAMES[name] || name).join('、')}）、` +
        '一度に選んだ同じディスクの複数の読み取り、KryoFlux のストリームファイルのフォルダ、またはこれらを .zip や .gz にまとめたものです。',
      'cannot-read': '理由は下のメッセージにあります。ファイルが欠けていないか確かめ、コピーし直してからもう一度選んでください。',
      'reads-disagree': '一度に選ぶのは、同じディスクの読み取りだけにしてください。別のディスク（同じソフトの別の個体も含む）の' +
        'イメージは、一つずつ選んでください。',
      'no-stream-files': 'trackNN.S.raw のファイルが直接入っているフォルダを選んでください（その一つ上のフォルダではなく）。' +
        'フォルダの中のディスクイメージは、ファイルとして選んでください。',
    },
    whole: '完全',
    notWritten: '書き込めませんでした（メッセージを参照）',
    where: s => s.index === 0 ? `最初のセクタ ${id(s)} が` : `${s.index + 1} 番目のセクタ ${id(s)} が`,
    why: s => s.state === 'missing' ? 'イメージにありません'
      : s.data_size < s.step ? `${digits(s.step)} バイト中 ${digits(s.data_size)} バイトしかありません`
        : `${digits(s.step)} バイト中 ${digits(s.got)} バイトでファイルが終わっています`,
    notCut: s => `切り出せません：${WORDS.ja.where(s)}${WORDS.ja.why(s)}`,
    partial: (b, s) => `${digits(b.length)} バイト中 ${digits(b.delivered)} バイト（残りはゼロ）：${WORDS.ja.where(s)}${WORDS.ja.why(s)}`,
    readError: (s, readErrors) => `セクタ ${id(s)} に読み取りエラーが記録されています（${readErrors[s.read_error] || s.read_error}）`,
    failed: error => `プログラムを実行できませんでした：${error}`,
  },
};

function storedLanguage() {
  try { return localStorage.getItem('vorindal-language'); } catch (error) { return null; }
}
let language = storedLanguage() || ((navigator.language || '').toLowerCase().startsWith('ja') ? 'ja' : 'en');
if (!WORDS[language]) language = 'en';
const words = () => WORDS[language];

// The worker is built from the script text the page carries, through a Blob
// URL: a page opened from file:// may not start a worker from a file.
const workerUrl = URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' }));
let worker = null;
let runId = 0;
let running = false;
let urls = [];
// What is shown, kept to be worded again when the language changes.
let shown = null;

function startWorker() {
  worker = new Worker(workerUrl);
  worker.onmessage = event => {
    const message = event.data;
    if (message.id !== runId) return;
    if (message.type === 'cut') showCut(message);
    else if (message.type === 'zip') showZip(message.zip);
    else if (message.type === 'report') showReport(message);
    else if (message.type === 'choose') offerChoice(message);
    else { running = false; failed(message.error); }
  };
  worker.onerror = event => { if (running) { running = false; failed(event.message); } };
}

function blobUrl(blob) {
  const url = URL.createObjectURL(blob);
  urls.push(url);
  return url;
}

function clear() {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  shown = null;
  messages.replaceChildren();
  fileList.replaceChildren();
  problems.replaceChildren();
  nextStep.textContent = '';
  reportTracks.textContent = '';
  reportCheck.textContent = '';
  entryChoice.hidden = true;
  reportBeingMade(false);
  zipLink.hidden = true;
  zipLink.removeAttribute('href');
  statusBox.removeAttribute('data-status');
  statusBox.removeAttribute('data-kind');
  clearMap();
}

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

// The words for a block's outcome, from its check.
function blockWords(block, written) {
  const w = words();
  const said = [];
  if (block.outcome === 'not_cut') said.push(w.notCut(block.stopped_at));
  else if (block.outcome === 'partial') said.push(w.partial(block, block.stopped_at));
  if (block.read_error_at) said.push(w.readError(block.read_error_at, (shown && shown.result.read_errors_ja) || {}));
  if (said.length === 0) said.push(block.outcome === 'whole' && !written ? w.notWritten : w.whole);
  else if (!written && block.outcome !== 'not_cut') said.push(w.notWritten);
  return said.join(language === 'ja' ? '。' : '; ');
}

function fileItem(name, file, block) {
  const item = document.createElement('li');
  item.dataset.block = name;
  if (block) item.dataset.outcome = block.outcome.replace('_', '-');
  if (file) {
    const link = document.createElement('a');
    link.download = name;
    // Made right after the list is shown.
    if (file.url) link.href = file.url;
    link.textContent = name;
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = ` ${words().bytes(file.bytes.length)}`;
    item.append(link, size);
  } else {
    item.append(name);
  }
  if (block) {
    const outcome = document.createElement('span');
    outcome.className = 'outcome ' + item.dataset.outcome;
    outcome.textContent = (block.outcome === 'whole' ? '✔ ' : block.outcome === 'not_cut' ? '✘ ' : '⚠ ') +
      blockWords(block, Boolean(file));
    item.append(' — ', outcome);
  }
  return item;
}

// What the run was given, in words: several files are reads of one disk
// unless the programs found them not to be.
function inputWords(message, kind) {
  if (message.unpacked) return words().fromArchive(message.unpacked.archive, message.unpacked.entry);
  if (message.names.length > 1) {
    const several = kind === 'reads-disagree' ? words().together : words().reads;
    return language === 'ja' ? `${several(message.names.length)}：${message.names.join('、')}`
      : `${several(message.names.length)}: ${message.names.join(', ')}`;
  }
  return message.names[0];
}

function renderCut() {
  const { message, result, files } = shown;
  const w = words();
  statusBox.dataset.status = String(result.status);
  statusBox.dataset.kind = result.kind;
  statusWords.textContent = language === 'ja'
    ? `${w.kind[result.kind](result.disk_name)}（${w.exitStatus(result.status)}、${inputWords(message, result.kind)}）`
    : `${w.kind[result.kind](result.disk_name)} (${w.exitStatus(result.status)}; ${inputWords(message, result.kind)})`;
  const next = w.next[result.kind];
  nextStep.textContent = typeof next === 'function' ? next(result.other_formats || []) : next || '';
  problems.replaceChildren();
  fileList.replaceChildren();
  const blocks = result.check ? result.check.blocks : [];
  const byName = new Map(files.map(file => [file.name, file]));
  for (const block of blocks) {
    const file = byName.get(block.name);
    fileList.append(fileItem(block.name, file, block));
    if (result.kind === 'damaged' && (block.outcome !== 'whole' || !file)) {
      const line = document.createElement('li');
      line.dataset.block = block.name;
      line.textContent = `${block.name}${language === 'ja' ? '：' : ': '}${blockWords(block, Boolean(file))}`;
      problems.append(line);
    }
    byName.delete(block.name);
  }
  // Any other file the cutter made (none when the plan is followed).
  for (const [name, file] of byName) fileList.append(fileItem(name, file, null));
  zipLink.textContent = w.zip;
}

function showCut(message) {
  const start = performance.now();
  message.steps['back to the page'] = performance.timeOrigin + start - message.steps.sent;
  delete message.steps.sent;
  clear();
  const result = JSON.parse(message.result);
  const files = message.files.map(file => ({ name: file.name, bytes: file.bytes, url: null }));
  shown = { message, result, files, steps: message.steps };
  for (const part of segments(message.cut)) {
    const span = document.createElement('span');
    span.textContent = part.text;
    if (part.stream === STDERR) span.className = 'stderr';
    messages.append(span);
  }
  renderCut();
  reportBeingMade(true);
  body.dataset.state = 'cut';
  shown.cutShown = performance.now() - start;
  // Then what the links point at, once the list is on the screen.
  setTimeout(() => makeFileUrls(message), 0);
}

function makeFileUrls(message) {
  if (!shown || shown.message !== message) return;
  for (const file of shown.files) {
    if (file.url) continue;
    file.url = blobUrl(new Blob([file.bytes], { type: 'application/octet-stream' }));
    for (const link of fileList.querySelectorAll('a')) {
      if (link.getAttribute('download') === file.name) link.href = file.url;
    }
  }
}

// d88info's report in the page's language.
function renderReport() {
  if (!shown || !shown.reports) return;
  const { report, checkStart } = shown.reports[language] || shown.reports.en;
  const text = reportDecoder.decode(report);
  // The block check in a box of its own, reached without scrolling past
  // every track; together they are the report as d88info writes it.
  const split = checkStart > 0 && checkStart <= report.length
    ? reportDecoder.decode(report.subarray(0, checkStart)).length : text.length;
  showLines(reportTracks, text.slice(0, split));
  showLines(reportCheck, text.slice(split));
}

// The zip of the files comes right after them, before the report.
function showZip(zip) {
  if (!shown) return;
  zipLink.href = blobUrl(zip);
  zipLink.hidden = false;
}

// Until the report comes, its box says it is being made (for a flux image
// that is most of the run).
function reportBeingMade(making) {
  $('report').setAttribute('aria-busy', String(making));
}

function showReport(message) {
  if (!shown) return;
  const start = performance.now();
  makeFileUrls(shown.message);
  running = false;
  shown.reports = message.reports;
  renderReport();
  showMap(message.reports);
  // A zip that came with the report rather than before it.
  if (message.zip) showZip(message.zip);
  reportBeingMade(false);
  body.dataset.state = 'done';
  // For the benchmark: where the time of the run went.
  body.dataset.steps = JSON.stringify({ ...message.steps, 'page shows the cut': shown.cutShown,
                                        'page shows the report': performance.now() - start });
}

// The report's text in its box a line each, so that a line too long for the
// box (on a phone most are) goes on indented under its own start, not at
// the box's left edge, where it would read as a line of its own. The box's
// text stays the report's, byte for byte.
function showLines(box, text) {
  const lines = document.createDocumentFragment();
  for (const line of text.split(/(?<=\n)/)) {
    if (line === '') continue;
    const span = document.createElement('span');
    span.className = 'line';
    span.textContent = line;
    span.style.setProperty('--indent', String(line.length - line.trimStart().length));
    lines.append(span);
  }
  box.replaceChildren(lines);
}

// The map of the disk: drawn from the cells the programs made of it
// (d88info/disk_map.h). Where each cell lies, what became of its sector,
// the read it came from, its block and its lines of the report are theirs;
// this section only gives each outcome a look (a colour, a pattern and a
// mark, so that colour is never the only sign) and words. The drawing is
// one SVG: the page shows it, and saves it as it is.
const SVG_NS = 'http://www.w3.org/2000/svg';
const mapSection = $('map-section');
const mapBox = $('map');
const mapChosenLabel = $('map-chosen-label');
const mapLines = $('map-lines');
const mapSvgLink = $('map-svg');

const MAP_WORDS = {
  en: {
    title: 'Map of the disk',
    hint: 'A row for each cylinder, its two sides side by side; a box for each sector, as long as its size. ' +
      'Outlined: the ten blocks the cutter cuts. Choose a sector (or move with the arrow keys) to see its lines of the report.',
    save: 'Save the map as SVG (vorindal-disk-map.svg)',
    side: h => `side ${h}`,
    outcome: {
      clean: 'read cleanly',
      majority: 'recovered: the majority of its copies',
      recombined: 'recovered: the differing bits of its copies recombined',
      pll: 'recovered: its track read again with another setting of the loop',
      'read-error': 'read error: its data is what the drive returned',
      short: 'short: fewer data bytes than needed',
      missing: 'missing: a block needs it, and the image does not hold it',
    },
    marks: { majority: 'M', recombined: 'B', pll: 'P', 'read-error': '×', short: 'S', missing: '?' },
    readMark: 'number: the read the sector was taken from (none: read 1)',
    blockMark: 'outlined: a block the cutter cuts, named inside',
    more: n => `+${n}`,
    cell: (cell, block) => `Track ${cell.track} (cylinder ${cell.row}, side ${cell.side}), sector ` +
      `${cell.c}/${cell.h}/${cell.r}/${cell.n}: ${MAP_WORDS.en.outcome[cell.outcome]}` +
      (cell.read ? `; from read ${cell.read}` : '') + (block ? `; part of ${block}` : ''),
  },
  ja: {
    title: 'ディスクの地図',
    hint: '1 行が 1 シリンダで、その両面を左右に並べています。箱の一つ一つがセクタで、長さはセクタの大きさに比例します。' +
      '太枠はカッターが切り出す 10 個のブロックです。セクタを選ぶ（矢印キーでも移動できます）と、報告のうちそのセクタの行を表示します。',
    save: '地図を SVG で保存（vorindal-disk-map.svg）',
    side: h => `${h} 面`,
    outcome: {
      clean: '正常に読めました',
      majority: '復元しました（複数の写しの多数決）',
      recombined: '復元しました（写しの間で食い違うビットの組み合わせ）',
      pll: '復元しました（読み取りループの設定を変えてトラックを読み直し）',
      'read-error': '読み取りエラー（データはドライブが返したまま）',
      short: 'データが足りません',
      missing: 'イメージにありません（ブロックが必要とするセクタ）',
    },
    marks: { majority: '多', recombined: '組', pll: '再', 'read-error': '×', short: '短', missing: '?' },
    readMark: '数字：そのセクタを取った読み取りの番号（数字のないものは読み取り 1）',
    blockMark: '太枠：カッターが切り出すブロック（名前は枠の中）',
    more: n => `ほか ${n}`,
    cell: (cell, block) => `トラック ${cell.track}（シリンダ ${cell.row}、${cell.side} 面）のセクタ ` +
      `${cell.c}/${cell.h}/${cell.r}/${cell.n}：${MAP_WORDS.ja.outcome[cell.outcome]}` +
      (cell.read ? `。読み取り ${cell.read} から` : '') + (block ? `。${block} の一部` : ''),
  },
};
const mapWords = () => MAP_WORDS[language] || MAP_WORDS.en;

// Each outcome's look: its fill, the pattern laid over it (if any) and its
// frame. Light colours on a white ground, in the page and in a saved file.
const MAP_LOOKS = {
  clean: { fill: '#cfe8d5', frame: '#5b8f68' },
  majority: { fill: '#f7dc9c', pattern: 'map-rising', frame: '#9a6b00' },
  recombined: { fill: '#f7dc9c', pattern: 'map-falling', frame: '#9a6b00' },
  pll: { fill: '#f7dc9c', pattern: 'map-level', frame: '#9a6b00' },
  'read-error': { fill: '#f6b3b3', pattern: 'map-crossed', frame: '#a52a2a' },
  short: { fill: '#fbd0a8', pattern: 'map-dotted', frame: '#a0522d' },
  missing: { fill: '#ffffff', frame: '#a52a2a', dashed: true },
};
// Sizes in the drawing's units: a unit is 32 bytes of a track.
const MAP_UNIT = 32, MAP_ROW = 20, MAP_LABEL = 30, MAP_GAP = 10, MAP_TOP = 16, MAP_LEGEND_ROW = 16;

function svgElement(name, attributes, text) {
  const element = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes || {})) element.setAttribute(key, String(value));
  if (text !== undefined) element.textContent = text;
  return element;
}

function mapPatterns() {
  const defs = svgElement('defs');
  const pattern = (id, paths, color) => {
    const p = svgElement('pattern', { id, patternUnits: 'userSpaceOnUse', width: 6, height: 6 });
    for (const d of paths) p.append(svgElement('path', { d, stroke: color, 'stroke-width': 1, fill: 'none' }));
    defs.append(p);
  };
  pattern('map-rising', ['M0,6 L6,0', 'M-1,1 L1,-1', 'M5,7 L7,5'], '#9a6b00');
  pattern('map-falling', ['M0,0 L6,6', 'M-1,5 L1,7', 'M5,-1 L7,1'], '#9a6b00');
  pattern('map-level', ['M0,3 L6,3'], '#9a6b00');
  pattern('map-crossed', ['M0,6 L6,0', 'M0,0 L6,6'], '#a52a2a');
  const dots = svgElement('pattern', { id: 'map-dotted', patternUnits: 'userSpaceOnUse', width: 4, height: 4 });
  dots.append(svgElement('circle', { cx: 2, cy: 2, r: 0.8, fill: '#a0522d' }));
  defs.append(dots);
  return defs;
}

// One sector's box: its fill, pattern, frame and marks (the outcome's in
// the middle, the read's at the top left, the block's name at the foot),
// at (x, y) w x h. A tap anywhere on it is one on its frame.
function mapBoxOf(look, mark, read, x, y, w, h, block) {
  const parts = [svgElement('rect', { class: 'frame', x, y, width: w, height: h, fill: look.fill, stroke: look.frame,
                                      'stroke-width': 0.8, ...(look.dashed ? { 'stroke-dasharray': '2 1.5' } : {}) })];
  const over = { 'pointer-events': 'none' };
  if (look.pattern) parts.push(svgElement('rect', { x, y, width: w, height: h, fill: `url(#${look.pattern})`, ...over }));
  if (mark) {
    parts.push(svgElement('text', { x: x + w / 2, y: y + h / 2 + 2.5, 'text-anchor': 'middle', 'font-size': 10,
                                    'font-weight': 'bold', fill: '#1a1a1a', ...over }, mark));
  }
  if (read) {
    parts.push(svgElement('text', { x: x + 1.5, y: y + 7, 'font-size': 7, 'font-weight': 'bold', fill: '#1a1a1a',
                                    ...over }, String(read)));
  }
  if (block) {
    parts.push(svgElement('text', { x: x + 1.5, y: y + h - 1.5, 'font-size': 5, fill: '#1d3557', ...over }, block));
  }
  return parts;
}

// The drawing of `map` in the page's words.
function drawMap(map, diskName) {
  const w = mapWords();
  const sideWidth = Math.max(1, ...map.cells.map(cell => (cell.x + cell.size) / MAP_UNIT));
  const rows = Math.max(0, ...map.tracks.map(track => track.row + 1));
  const sideX = side => MAP_LABEL + side * (sideWidth + MAP_GAP);
  const width = sideX(1) + sideWidth + 24;
  const present = Object.keys(MAP_LOOKS).filter(outcome => map.cells.some(cell => cell.outcome === outcome));
  const legend = [...present.map(outcome => ({ outcome })), { block: true }, ...(map.several_reads ? [{ read: true }] : [])];
  const legendTop = MAP_TOP + rows * MAP_ROW + 10;
  const height = legendTop + legend.length * MAP_LEGEND_ROW + 4;
  const svg = svgElement('svg', { viewBox: `0 0 ${width} ${height}`, width, height, role: 'group',
                                  'font-family': 'sans-serif', lang: language });
  const title = diskName ? `${w.title}: ${diskName}` : w.title;
  svg.setAttribute('aria-label', title);
  svg.append(svgElement('title', {}, title), mapPatterns(), svgElement('rect', { width, height, fill: '#ffffff' }));
  for (const side of [0, 1]) {
    svg.append(svgElement('text', { x: sideX(side) + sideWidth / 2, y: MAP_TOP - 5, 'text-anchor': 'middle',
                                    'font-size': 9, fill: '#1a1a1a' }, w.side(side)));
  }
  const rowTop = row => MAP_TOP + row * MAP_ROW;
  for (const row of new Set(map.tracks.map(track => track.row))) {
    svg.append(svgElement('text', { x: MAP_LABEL - 4, y: rowTop(row) + MAP_ROW / 2 + 3, 'text-anchor': 'end',
                                    'font-size': 8, fill: '#555555' }, String(row)));
  }
  for (const track of map.tracks) {
    if (track.shown >= track.sectors) continue;
    svg.append(svgElement('text', { x: sideX(track.side) + sideWidth + 1, y: rowTop(track.row) + MAP_ROW / 2 + 3,
                                    'font-size': 6, fill: '#1a1a1a' }, w.more(track.sectors - track.shown)));
  }
  // A block's name in the first of its cells on each track it runs along.
  const firstOfBlock = new Set(map.cells.map((cell, k) => k).filter(k => map.cells[k].block >= 0 &&
    (k === 0 || map.cells[k - 1].block !== map.cells[k].block || map.cells[k - 1].track !== map.cells[k].track)));
  const cells = svgElement('g', { class: 'cells' });
  map.cells.forEach((cell, index) => {
    const block = cell.block >= 0 ? map.blocks[cell.block] : '';
    const label = w.cell(cell, block);
    const look = MAP_LOOKS[cell.outcome] || MAP_LOOKS.missing;
    const g = svgElement('g', { class: 'cell', 'data-index': index, 'data-outcome': cell.outcome, role: 'button',
                                tabindex: index === 0 ? 0 : -1, 'aria-label': label });
    g.append(svgElement('title', {}, label),
             ...mapBoxOf(look, w.marks[cell.outcome], cell.read > 1 ? cell.read : 0,
                         sideX(cell.side) + cell.x / MAP_UNIT + 0.5, rowTop(cell.row) + 1,
                         Math.max(0.5, cell.size / MAP_UNIT - 1), MAP_ROW - 2, firstOfBlock.has(index) ? block : ''));
    cells.append(g);
  });
  svg.append(cells);
  // Each block outlined where its sectors run along one track.
  const outlines = svgElement('g', { class: 'blocks', 'pointer-events': 'none' });
  for (let i = 0; i < map.cells.length;) {
    const first = map.cells[i];
    let j = i + 1;
    while (j < map.cells.length && map.cells[j].block === first.block && map.cells[j].track === first.track) ++j;
    if (first.block >= 0) {
      const last = map.cells[j - 1];
      const outline = svgElement('rect', { x: sideX(first.side) + first.x / MAP_UNIT, y: rowTop(first.row) + 0.25,
                                           width: (last.x + last.size - first.x) / MAP_UNIT, height: MAP_ROW - 0.5,
                                           fill: 'none', stroke: '#1d3557', 'stroke-width': 2, rx: 1.5 });
      outline.append(svgElement('title', {}, map.blocks[first.block]));
      outlines.append(outline);
    }
    i = j;
  }
  svg.append(outlines);
  legend.forEach((entry, k) => {
    const y = legendTop + k * MAP_LEGEND_ROW;
    let words;
    if (entry.outcome) {
      svg.append(...mapBoxOf(MAP_LOOKS[entry.outcome], w.marks[entry.outcome], 0, MAP_LABEL, y, 20, 12));
      words = w.outcome[entry.outcome];
    } else if (entry.block) {
      svg.append(svgElement('rect', { x: MAP_LABEL, y, width: 20, height: 12, fill: 'none', stroke: '#1d3557',
                                      'stroke-width': 2, rx: 1.5 }));
      words = w.blockMark;
    } else {
      svg.append(...mapBoxOf(MAP_LOOKS.clean, '', 2, MAP_LABEL, y, 20, 12));
      words = w.readMark;
    }
    svg.append(svgElement('text', { x: MAP_LABEL + 26, y: y + 9.5, 'font-size': 8, fill: '#1a1a1a' }, words));
  });
  return svg;
}

let mapChosen = -1;

// The map shown: the one of the page's language.
function shownMap() {
  return shown && shown.maps ? shown.maps[language] || shown.maps.en : null;
}

function chooseCell(index, focus) {
  const map = shownMap();
  if (!map || !map.cells[index]) return;
  const cells = mapBox.querySelectorAll('.cell');
  if (cells[mapChosen]) { cells[mapChosen].classList.remove('chosen'); cells[mapChosen].setAttribute('tabindex', -1); }
  mapChosen = index;
  cells[index].classList.add('chosen');
  cells[index].setAttribute('tabindex', 0);
  if (focus) cells[index].focus();
  mapChosenLabel.textContent = cells[index].getAttribute('aria-label');
  mapLines.textContent = map.cells[index].lines.join('\n');
}

// The cell an arrow key moves to: along the cells, or to the row above or
// below, on the same side, the one nearest below the middle of this one.
function nextCell(index, key) {
  const cells = shownMap().cells;
  if (key === 'ArrowRight') return Math.min(cells.length - 1, index + 1);
  if (key === 'ArrowLeft') return Math.max(0, index - 1);
  if (key === 'Home') return 0;
  if (key === 'End') return cells.length - 1;
  const here = cells[index];
  const middle = here.x + here.size / 2;
  const rows = key === 'ArrowDown' ? 1 : -1;
  let best = -1;
  for (let row = here.row + rows; best < 0 && row >= 0 && row <= cells[cells.length - 1].row; row += rows) {
    cells.forEach((cell, k) => {
      if (cell.row !== row || cell.side !== here.side) return;
      const distance = Math.abs(cell.x + cell.size / 2 - middle);
      if (best < 0 || distance < Math.abs(cells[best].x + cells[best].size / 2 - middle)) best = k;
    });
  }
  return best < 0 ? index : best;
}

mapBox.addEventListener('click', event => {
  const cell = event.target.closest && event.target.closest('.cell');
  if (cell) chooseCell(Number(cell.dataset.index), true);
});
mapBox.addEventListener('focusin', event => {
  const cell = event.target.closest && event.target.closest('.cell');
  if (cell && Number(cell.dataset.index) !== mapChosen) chooseCell(Number(cell.dataset.index), false);
});
mapBox.addEventListener('keydown', event => {
  const cell = event.target.closest && event.target.closest('.cell');
  if (!cell) return;
  const index = Number(cell.dataset.index);
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    chooseCell(index, true);
  } else if (['ArrowRight', 'ArrowLeft', 'ArrowUp', 'ArrowDown', 'Home', 'End'].includes(event.key)) {
    event.preventDefault();
    chooseCell(nextCell(index, event.key), true);
  }
});

// Draws the map shown (again, in the words of the page's language), and
// makes the drawing the file the link saves.
function renderMap() {
  // The map's lines are the report's, in the page's language.
  const map = shownMap();
  mapSection.hidden = !map;
  if (!map) return;
  const w = mapWords();
  $('map-title').textContent = w.title;
  $('map-hint').textContent = w.hint;
  mapSvgLink.textContent = w.save;
  const svg = drawMap(map, shown.result && shown.result.disk_name);
  mapBox.replaceChildren(svg);
  const chosen = mapChosen;
  mapChosen = -1;
  if (chosen >= 0) chooseCell(chosen, false);
  const file = '<?xml version="1.0" encoding="UTF-8"?>\n' + new XMLSerializer().serializeToString(svg) + '\n';
  mapSvgLink.href = blobUrl(new Blob([file], { type: 'image/svg+xml' }));
}

// The map the report's run made (JSON text, "null" without a disk).
// `reports`: each language's report, with its map (JSON text, or empty).
function showMap(reports) {
  if (!shown) return;
  shown.maps = {};
  for (const [language, { map }] of Object.entries(reports)) shown.maps[language] = map ? JSON.parse(map) : null;
  mapChosen = -1;
  mapChosenLabel.textContent = '';
  mapLines.textContent = '';
  renderMap();
}

function clearMap() {
  mapSection.hidden = true;
  mapBox.replaceChildren();
  mapChosen = -1;
  mapChosenLabel.textContent = '';
  mapLines.textContent = '';
  mapSvgLink.removeAttribute('href');
}

function offerChoice(message) {
  const list = $('entries');
  list.replaceChildren();
  $('entry-choice-title').textContent = words().chooseEntry(message.archive);
  for (const image of message.images) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = image;
    button.dataset.entry = image;
    button.addEventListener('click', () => {
      entryChoice.hidden = true;
      body.dataset.state = 'running';
      worker.postMessage({ type: 'chosen', id: message.id, image });
    });
    item.append(button);
    list.append(item);
  }
  entryChoice.hidden = false;
  body.dataset.state = 'choosing';
}

function failed(error) {
  clear();
  statusWords.textContent = words().failed(error);
  statusBox.dataset.status = 'error';
  body.dataset.state = 'error';
}

// After a choice the chooser folds away, to a button that opens it again,
// so that what happened, the files and the zip are on the screen at once.
function foldChooser(folded) {
  dropZone.hidden = folded;
  about.hidden = folded;
  chooseAgain.hidden = !folded;
}
chooseAgain.addEventListener('click', () => {
  foldChooser(false);
  input.focus();
});

// inputs: [{ file, path }]; folder: they are one folder's files.
function choose(inputs, folder) {
  if (inputs.length === 0) return;
  // Another choice starts afresh, even in the middle of a run.
  if (running) { worker.terminate(); startWorker(); }
  clear();
  foldChooser(true);
  runId += 1;
  running = true;
  body.dataset.state = 'running';
  statusWords.textContent = words().running(inputs.map(i => i.path || i.file.name).join(', '));
  worker.postMessage({ type: 'run', id: runId, inputs, folder, sent: performance.timeOrigin + performance.now() });
}

// The page's words in the chosen language, and the choice remembered.
function setLanguage(chosen) {
  language = chosen;
  document.documentElement.lang = language;
  document.title = words().title;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = words()[element.dataset.text];
  languageButton.textContent = language === 'ja' ? 'English' : '日本語';
  languageButton.lang = language === 'ja' ? 'en' : 'ja';
  if (body.dataset.state === 'idle') statusWords.textContent = words().idle;
  messages.dataset.empty = words().noMessages;
  reportCheck.dataset.making = words().reportMaking;
  fileList.dataset.empty = words().noFiles;
  if (shown) renderCut();
  renderReport();
  if (shown) renderMap();
}
languageButton.addEventListener('click', () => {
  setLanguage(language === 'ja' ? 'en' : 'ja');
  try { localStorage.setItem('vorindal-language', language); } catch (error) { /* not kept: fine */ }
});

input.addEventListener('change', () => choose([...input.files].map(file => ({ file, path: file.name })), false));
folderInput.addEventListener('change', () =>
  choose([...folderInput.files].map(file => ({ file, path: file.webkitRelativePath || file.name })), true));

// The files of a dropped folder, with their paths inside it.
async function folderFiles(entry) {
  const found = [];
  const walk = async (directory, prefix) => {
    const reader = directory.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) {
        if (child.isDirectory) await walk(child, prefix + child.name + '/');
        else found.push({ file: await new Promise((resolve, reject) => child.file(resolve, reject)), path: prefix + child.name });
      }
    }
  };
  await walk(entry, entry.name + '/');
  return found;
}

for (const type of ['dragenter', 'dragover']) {
  dropZone.addEventListener(type, event => { event.preventDefault(); dropZone.classList.add('over'); });
}
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('over'));
// Taken anywhere on the page, not only on the zone: after a choice the zone
// is folded away. (A file dropped beside it would otherwise make the
// browser open it in place of the page.)
window.addEventListener('dragover', event => event.preventDefault());
window.addEventListener('drop', event => {
  event.preventDefault();
  dropZone.classList.remove('over');
  const items = [...(event.dataTransfer.items || [])];
  const entries = items.map(item => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  if (entries.length === 1 && entries[0].isDirectory) {
    folderFiles(entries[0]).then(found => choose(found, true), error => failed(error));
    return;
  }
  choose([...event.dataTransfer.files].map(file => ({ file, path: file.name })), false);
});

setLanguage(language);
startWorker();
// Served over http(s), the page works offline once visited and can be
// installed; from file:// there is nothing to register.
if (location.protocol === 'https:' || location.protocol === 'http:') {
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.append(manifest);
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('service-worker.js').catch(() => { /* the page works without it */ });
  }
}
