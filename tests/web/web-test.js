// The browser build in headless Chromium and Firefox (Debian's), driven by
// puppeteer-core: the squadron chooser, the roster grid, a field edit, the
// vanity screen, a printed page, the supply screen and a save into the
// browser's private file system, with the saved files and the printed page
// compared byte for byte with what the terminal build makes of the same
// keys; in Chromium the chooser's pixels against the VGA font's; in both
// the keys left to the browser, the missing-files end, saves the browser
// refuses to write, a file it cannot read, and a save that waits for
// another tab's lock; the site as the project's server sends it (the first
// visit's bytes, brotli in Chromium and gzip in Firefox), the demo
// squadron, the folder remembered, a phone's and a tablet's session by taps
// alone, and the page reloaded with the server gone.
//
// WINGDESK_WEB_SHOTS=DIR saves screenshots of the phone's layout there.
//
// Usage: node web-test.js WEB_BUILD_DIR TERMINAL_BUILD_DIR
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawn, execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const [webDir, buildDir] = process.argv.slice(2).map(d => path.resolve(d));
const siteDir = path.join(webDir, 'site');
const shotsDir = process.env.WINGDESK_WEB_SHOTS || '';
const STEP_MS = 20000;
let passed = 0, failed = 0;

function check(ok, what) {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log('FAILED: ' + what);
  }
  return ok;
}

// ---------------------------------------------------------------- the keys

// One script of keys for both builds: the first squadron, Detailed Roster
// Edit, a last name, the vanity screen's first kill count, Print Duty
// Roster, an ordnance slot's count on the supply screen, SAVE CHANGES, QUIT.
// Each step waits in the browser for the text it names before its keys.
const times = (n, key) => Array(n).fill(key);
const SCRIPT = [
  { wait: 'CHOOSE A SQUADRON TO LOAD:', keys: ['Enter'] },
  { wait: 'EDIT SQUADRON ROSTER', keys: ['Enter'] },
  { wait: 'FLIGHT DUTY ROSTER CONTROL', keys: ['Enter'] },
  { wait: 'LAST NAME', keys: ['Enter', ...'smith', 'Enter'] },
  { wait: 'SMITH', keys: [...times(8, 'Tab'), 'Enter'] },
  { wait: 'CONFIRMED KILLS:', keys: [...times(7, 'ArrowDown'), 'Enter', ...'200', 'Enter'] },
  { wait: '200 ', keys: ['Escape'] },
  { wait: 'LAST NAME', keys: ['Escape'] },
  { wait: 'FLIGHT DUTY ROSTER CONTROL', keys: [...times(6, 'ArrowDown'), 'Enter'] },
  { printed: 1, keys: ['Escape'] },
  { wait: 'EDIT SUPPLY INVENTORY', keys: ['ArrowDown', 'Enter'] },
  { wait: 'SUPPLY REQUISITION & INVENTORY CONTROL', keys: ['ArrowDown', 'Enter'] },
  { wait: 'SUPPLY STATUS', keys: [...times(4, 'ArrowDown'), 'Enter', '7', 'Enter'] },
  { wait: 'SUPPLY STATUS', keys: ['Escape'] },
  { wait: 'SUPPLY REQUISITION & INVENTORY CONTROL', keys: ['Escape'] },
  { wait: 'EDIT SUPPLY INVENTORY', keys: [...times(3, 'ArrowDown'), 'Enter'] },
  { wait: 'EDIT SUPPLY INVENTORY', keys: [...times(4, 'ArrowDown'), 'Enter'] },
  { wait: 'Do you want to save your changes (Y/N)?', keys: ['n'] },
];

// The same keys as an xterm sends them.
const XTERM = { Enter: '\r', Escape: '\x1b', Tab: '\t', ArrowDown: '\x1b[B', ArrowUp: '\x1b[A' };

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// The terminal build in a pseudo-terminal (script), the keys paced so that
// each screen has taken the last before the next comes; its directory's
// files afterwards.
async function terminalRun(dir) {
  const command = 'stty cols 80 rows 25 && exec ' + path.join(buildDir, 'wingdesk');
  const child = spawn('script', ['-qec', command, '/dev/null'], {
    cwd: dir, env: { ...process.env, TERM: 'xterm', LANG: 'C.UTF-8', WINGDESK_PRINTER: '' },
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  const exited = new Promise(resolve => child.on('exit', code => resolve(code)));
  await sleep(500);
  for (const step of SCRIPT) {
    for (const key of step.keys) {
      child.stdin.write(XTERM[key] || key);
      await sleep(60);
    }
    await sleep(250);
  }
  const code = await Promise.race([exited, sleep(10000).then(() => 'timeout')]);
  if (code === 'timeout')
    child.kill('SIGKILL');
  child.stdin.end();
  return code;
}

// ---------------------------------------------------------------- the page

// The project's server (tools/serve-web) on the site folder, on a free
// port; each answer it logs (path, status, encoding, body bytes) kept.
function serve(dir = siteDir, port = 0) {
  const child = spawn(path.join(__dirname, '..', '..', 'tools', 'serve-web'), [dir, '--port', String(port), '--log'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const server = { answers: [], port: 0, stop: () => child.kill() };
  let rest = '';
  return new Promise((resolve, reject) => {
    child.on('exit', code => reject(new Error('serve-web ended (' + code + ')')));
    child.stdout.on('data', data => {
      const lines = (rest + data).split('\n');
      rest = lines.pop();
      for (const line of lines) {
        const port = /^port (\d+)$/.exec(line);
        if (port) {
          server.port = Number(port[1]);
          resolve(server);
          continue;
        }
        const [method, file, status, encoding, size] = line.split(' ');
        server.answers.push({ method, file, status: Number(status), encoding, size: Number(size) });
      }
    });
  });
}

const screenText = page => page.evaluate(() => window.wingdesk.screen().rows.join('\n'));

async function waitFor(page, what, test) {
  const until = Date.now() + STEP_MS;
  while (Date.now() < until) {
    if (await test())
      return true;
    await sleep(25);
  }
  console.log('waited in vain for ' + what + '; the screen:\n' + await screenText(page));
  return false;
}

const waitText = (page, text) => waitFor(page, JSON.stringify(text), async () => (await screenText(page)).includes(text));

// Files into a fresh folder of the private file system, and back out.
async function putFolder(page, files) {
  await page.evaluate(async entries => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry('falcon3', { recursive: true }).catch(() => {});
    const dir = await root.getDirectoryHandle('falcon3', { create: true });
    for (const [name, bytes] of entries) {
      const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
      await writable.write(new Uint8Array(bytes));
      await writable.close();
    }
  }, Object.entries(files).map(([name, bytes]) => [name, Array.from(bytes)]));
}

async function getFolder(page) {
  const entries = await page.evaluate(async () => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('falcon3');
    const out = [];
    for await (const [name, entry] of dir.entries())
      out.push([name, Array.from(new Uint8Array(await (await entry.getFile()).arrayBuffer()))]);
    return out;
  });
  return Object.fromEntries(entries.map(([name, bytes]) => [name, Buffer.from(bytes)]));
}

const startOnFolder = page => page.evaluate(async () => {
  const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('falcon3');
  window.wingdesk.start(dir);
});

async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700, deviceScaleFactor: 1 });
  const began = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: STEP_MS });
  return { page, began };
}

async function press(page, key) {
  if (key.length === 1 && key !== key.toLowerCase())
    await page.keyboard.sendCharacter(key);
  else
    await page.keyboard.press(key);
}

// ---------------------------------------------------------------- pixels

// A PNG of 8-bit RGB or RGBA, as a browser's screenshot is, into RGBA.
function decodePng(png) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0)
        throw new Error('an unexpected PNG');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels, out = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + p) & 0xff;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < 4; ++k)
        out[(y * width + x) * 4 + k] = k < channels ? line[x * channels + k] : 255;
    previous = line;
  }
  return { width, height, rgba: out };
}

const PALETTE = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];

// The screen as the VGA font draws its cells, made here from the font file
// and the cells the page reports, with the cursor's underline.
function referenceImage(font, screen, bytesOf) {
  const width = 720, height = 400, out = Buffer.alloc(width * height * 4);
  for (let row = 0; row < 25; ++row) {
    const chars = bytesOf(screen.rows[row]);
    for (let col = 0; col < 80; ++col) {
      const attr = screen.attrs[row][col];
      const cursorHere = screen.cursor.y === row + 1 && screen.cursor.x === col + 1;
      for (let y = 0; y < 16; ++y) {
        const at = (chars[col] * 16 + y) * 2;
        const bits = cursorHere && y >= 14 ? 0x1ff : font[at] | font[at + 1] << 8;
        for (let x = 0; x < 9; ++x) {
          const colour = PALETTE[bits & (0x100 >> x) ? attr & 15 : (attr >> 4) & 7];
          const p = ((row * 16 + y) * width + col * 9 + x) * 4;
          out[p] = colour >> 16;
          out[p + 1] = (colour >> 8) & 0xff;
          out[p + 2] = colour & 0xff;
          out[p + 3] = 255;
        }
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------- the runs

const upperCase = files => Object.fromEntries(Object.entries(files).map(([n, b]) => [n.toUpperCase(), b]));
const lowerKeys = files => Object.fromEntries(Object.entries(files).map(([n, b]) => [n.toLowerCase(), b]));

async function mainRun(browser, name, url, expected, original, printedByTerminal, pixels) {
  const { page, began } = await openPage(browser, url);
  // Upper-case names, as copied from DOS: the program finds them.
  await putFolder(page, upperCase(original));
  await startOnFolder(page);
  if (!check(await waitText(page, 'CHOOSE A SQUADRON TO LOAD:'), name + ': the chooser'))
    return page.close();
  console.log(name + ': page load to the chooser ' + (Date.now() - began) + ' ms');
  // Keys with Ctrl or Alt stay the browser's, and keys without a DOS
  // meaning are dropped: the default actions stay, the chooser is as it was.
  const before = await screenText(page);
  const kept = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return [{ key: 'r', ctrlKey: true }, { key: 'l', ctrlKey: true }, { key: 'ArrowDown', ctrlKey: true },
      { key: 'x', altKey: true }, { key: 'F11' }, { key: 'F12' }, { key: 'Insert' }, { key: 'Delete' },
      { key: 'Dead' }, { key: 'Tab', shiftKey: true }, { key: '\u20ac' }].map(init => {
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      canvas.dispatchEvent(event);
      return event.defaultPrevented ? init.key : '';
    }).filter(key => key !== '');
  });
  check(kept.length === 0, name + ': keys left to the browser (cancelled: ' + kept.join(' ') + ')');
  const taken = await page.evaluate(() => {
    const event = new KeyboardEvent('keydown', { key: 'F10', bubbles: true, cancelable: true });
    document.getElementById('screen').dispatchEvent(event);
    return event.defaultPrevented;
  });
  check(taken, name + ': F10 taken from the browser');
  await sleep(200);
  check(await screenText(page) === before, name + ': the chooser as it was');
  if (pixels) {
    const screen = await page.evaluate(() => window.wingdesk.screen());
    const toBytes = await page.evaluate(() => {
      const map = {};
      for (let b = 0; b < 256; ++b)
        map[String.fromCodePoint(b === 0 ? 32 : window.wingdesk.unicodeOf(b))] = b;
      return map;
    });
    const font = fs.readFileSync(path.join(siteDir, 'vga9x16.bin'));
    const want = referenceImage(font, screen, text => [...text].map(ch => toBytes[ch]));
    const shot = decodePng(await (await page.$('#screen')).screenshot({ type: 'png' }));
    let differ = shot.width === 720 && shot.height === 400 ? 0 : -1;
    for (let i = 0; differ >= 0 && i < want.length; i += 4)
      if (want[i] !== shot.rgba[i] || want[i + 1] !== shot.rgba[i + 1] || want[i + 2] !== shot.rgba[i + 2])
        differ++;
    check(differ === 0, name + ': the chooser\'s pixels (' + shot.width + 'x' + shot.height + ', ' + differ +
      ' differing)');
  }
  for (const step of SCRIPT) {
    if (step.wait && !check(await waitText(page, step.wait), name + ': ' + step.wait))
      return page.close();
    if (step.printed && !check(await waitFor(page, 'the printed page',
      async () => (await page.evaluate(() => window.wingdesk.printouts().length)) === step.printed), name + ': printed'))
      return page.close();
    for (const key of step.keys)
      await press(page, key);
  }
  check(await waitFor(page, 'the end', () => page.evaluate(() => window.wingdesk.ended())), name + ': ended');
  check(await page.evaluate(() => window.wingdesk.status()) === 0, name + ': status 0 after QUIT');
  check(await page.$eval('#ended', e => !e.hidden), name + ': the ended panel');
  const printed = Buffer.from((await page.evaluate(() => window.wingdesk.printouts()))[0] || []);
  check(printed.length > 0 && printed.equals(printedByTerminal), name + ': the printed page as the terminal\'s (' +
    printed.length + ' and ' + printedByTerminal.length + ' bytes)');
  const saved = lowerKeys(await getFolder(page));
  for (const file of Object.keys(expected))
    check(saved[file] && saved[file].equals(expected[file]), name + ': ' + file + ' as the terminal saved it');
  check(Object.keys(saved).length === Object.keys(expected).length, name + ': no file added or lost');
  await page.close();
}

// Clicks, the wheel and taps on the canvas, as the keys they stand for: the
// chooser's highlighted squadron chosen by a click, a main menu item
// highlighted by a click and chosen by a tap, a grid cell reached by a
// click and the wheel, a tap on it opening its edit and raising the soft
// keyboard on the cell being typed, the save question answered by a click
// on its N.
async function clicksAndTaps(browser, name, url, original) {
  const { page } = await openPage(browser, url);
  await putFolder(page, original);
  await startOnFolder(page);
  const began = Date.now();
  const box = await (await page.$('#screen')).boundingBox();
  const at = (x, y) => ({ x: box.x + (x - 0.5) * box.width / 80, y: box.y + (y - 0.5) * box.height / 25 });
  const click = (x, y) => page.mouse.click(at(x, y).x, at(x, y).y);
  const tap = (x, y) => page.touchscreen.tap(at(x, y).x, at(x, y).y);
  const attrAt = (x, y) => page.evaluate((x, y) => window.wingdesk.screen().attrs[y - 1][x - 1], x, y);
  const lit = (x, y, attr, what) => waitFor(page, what, async () => (await attrAt(x, y)) === attr);
  const MENU_LIT = 0x1f, GRID_LIT = 0x72;
  const ok = async (step, what) => check(await step, name + ': ' + what);

  if (!await ok(waitText(page, 'CHOOSE A SQUADRON TO LOAD:'), 'the chooser'))
    return page.close();
  const chooserRow = await page.evaluate(() => window.wingdesk.screen().attrs.findIndex(row => row[19] === 0x71)) + 1;
  await click(21, chooserRow);
  if (!await ok(waitText(page, 'EDIT SQUADRON ROSTER'), 'a click on the highlighted squadron loads it'))
    return page.close();
  await click(22, 11);
  await ok(lit(20, 11, MENU_LIT, 'the highlight on item 2'), 'a click highlights a menu item');
  await sleep(500); // a tap of its own, not a double click's second press
  await tap(20, 10);
  await ok(lit(20, 10, MENU_LIT, 'the highlight on item 1'), 'a tap highlights a menu item');
  await tap(24, 10);
  if (!await ok(waitText(page, 'FLIGHT DUTY ROSTER CONTROL'), 'a tap on the highlighted item chooses it'))
    return page.close();
  await press(page, 'Enter');
  if (!await ok(waitText(page, 'LAST NAME'), 'the grid'))
    return page.close();
  await click(41, 8);
  await ok(lit(40, 8, GRID_LIT, 'the highlight on pilot 6\'s missions'), 'a click moves the grid\'s highlight');
  await page.mouse.move(at(10, 12).x, at(10, 12).y);
  await page.mouse.wheel({ deltaY: 100 });
  await ok(lit(40, 9, GRID_LIT, 'the highlight a row lower'), 'the wheel moves the highlight down');
  await sleep(500);
  await tap(40, 9);
  await ok(waitFor(page, 'the input area', async () => (await screenText(page)).split('\n')[8].slice(39, 42) === '   '),
    'a tap on the highlighted cell edits it');
  await sleep(500);
  await tap(40, 9);
  await ok(waitFor(page, 'the soft keyboard', () => page.evaluate(() => document.activeElement.id === 'type-field')),
    'a tap on the cell being typed raises the soft keyboard');
  await page.keyboard.type('12');
  await page.keyboard.press('Enter');
  await ok(waitFor(page, 'the typed count', async () => (await screenText(page)).split('\n')[8].slice(39, 43) === '012 '),
    'typed through the soft keyboard\'s field');
  await page.focus('#screen');
  for (const key of ['Escape', 'Escape', 'Escape'])
    await press(page, key);
  if (!await ok(waitText(page, 'Do you want to save your changes (Y/N)?'), 'the save question'))
    return page.close();
  await click(46, 20);
  await ok(waitFor(page, 'the end', () => page.evaluate(() => window.wingdesk.ended())), 'a click on N ends it');
  const saved = lowerKeys(await getFolder(page));
  const unchanged = Object.keys(original).every(file => saved[file.toLowerCase()] && saved[file.toLowerCase()].equals(original[file]));
  check(unchanged, name + ': nothing saved after N');
  console.log(name + ': clicks and taps ' + (Date.now() - began) + ' ms');
  await page.close();
}

// An empty folder: the missing-files message, then the ended panel; a
// new start from there.
async function missingFiles(browser, name, url, original) {
  const { page } = await openPage(browser, url);
  await putFolder(page, {});
  await startOnFolder(page);
  check(await waitFor(page, 'the end', () => page.evaluate(() => window.wingdesk.ended())), name + ': ended');
  check((await screenText(page)).includes('SOME OF YOUR FALCON 3 SQUAD FILES ARE MISSING'),
    name + ': the missing-files message');
  check(await page.evaluate(() => window.wingdesk.status()) === 1, name + ': status 1');
  check(await page.$eval('#ended', e => !e.hidden), name + ': the ended panel with its button');
  const why = await page.$eval('#ended-why', e => e.hidden ? '' : e.textContent);
  check(/^squad0\.sqf is missing in falcon3$/.test(why), name + ': the ended panel names the file and the folder (' + why + ')');
  // Started again on a folder with the files: a fresh program.
  await putFolder(page, original);
  await startOnFolder(page);
  check(await waitText(page, 'CHOOSE A SQUADRON TO LOAD:'), name + ': the chooser after a new start');
  check(await page.$eval('#ended', e => e.hidden), name + ': the ended panel gone');
  await page.close();
}

// The files given to a file input, as where there is no folder picker: a
// save hands each changed file over as a download.
async function openedFiles(browser, name, url, original) {
  const { page } = await openPage(browser, url);
  await page.evaluate(entries => {
    window.downloads = [];
    HTMLAnchorElement.prototype.click = function () {
      const name = this.download;
      fetch(this.href).then(r => r.arrayBuffer()).then(b => window.downloads.push([name, Array.from(new Uint8Array(b))]));
    };
    window.wingdesk.startWithFiles(entries.map(([n, bytes]) => new File([new Uint8Array(bytes)], n)));
  }, Object.entries(original).map(([n, bytes]) => [n, Array.from(bytes)]));
  check(await editAndSave(page), name + ', opened files: edited and saving');
  check(await waitFor(page, 'the download', async () =>
    (await page.evaluate(() => window.downloads.length)) > 0), name + ', opened files: a download');
  await sleep(300);
  const downloads = await page.evaluate(() => window.downloads);
  check(downloads.length === 1, name + ', opened files: the changed file only (' + downloads.map(d => d[0]).join(' ') + ')');
  const [file, bytes] = downloads[0] || ['', []];
  const saved = Buffer.from(bytes);
  check(file === 'squad0.sqf' && saved.length === original['squad0.sqf'].length && saved.includes(Buffer.from('SMITH')),
    name + ', opened files: the saved roster downloaded (' + file + ', ' + saved.length + ' bytes)');
  await page.close();
}

// From the chooser to an edited name, then SAVE CHANGES; beforeSave runs
// once the squadron is loaded.
async function editAndSave(page, beforeSave = async () => {}) {
  for (const step of SCRIPT.slice(0, 4)) {
    if (!await waitText(page, step.wait))
      return false;
    if (step.wait === 'EDIT SQUADRON ROSTER')
      await beforeSave();
    for (const key of step.keys)
      await press(page, key);
  }
  if (!await waitText(page, 'SMITH'))
    return false;
  for (const key of ['Escape', 'Escape'])
    await press(page, key);
  if (!await waitText(page, 'EDIT SUPPLY INVENTORY'))
    return false;
  for (const key of [...times(3, 'ArrowDown'), 'Enter'])
    await press(page, key);
  return true;
}

// Writes the browser refuses (the permission taken back, a full disk): the
// save message, and every file as it was, whether the bytes read at the
// start of the save could be put back (the second write) or not.
const REFUSALS = [
  { what: 'every write refused', times: 1000, error: 'NotAllowedError' },
  { what: 'the disk full once', times: 1, error: 'QuotaExceededError' },
];

async function refusedWrite(browser, name, url, original, refusal) {
  const { page } = await openPage(browser, url);
  await putFolder(page, original);
  await startOnFolder(page);
  await page.evaluate(({ times, error }) => {
    const write = FileSystemFileHandle.prototype.createWritable;
    let left = times;
    FileSystemFileHandle.prototype.createWritable = function (...args) {
      if (left-- > 0)
        return Promise.reject(new DOMException('refused', error));
      return write.apply(this, args);
    };
  }, refusal);
  const what = name + ', ' + refusal.what;
  check(await editAndSave(page), what + ': edited and saving');
  check(await waitText(page, 'ERROR IN SAVING SQUAD!!!!!!!'), what + ': the save message');
  const after = await getFolder(page);
  check(Object.keys(original).every(f => after[f] && after[f].equals(original[f])), what + ': every file as it was');
  await page.close();
}

// A campaign file the browser cannot read at the load: the load's message.
async function refusedRead(browser, name, url, original) {
  const { page } = await openPage(browser, url);
  await putFolder(page, original);
  await startOnFolder(page);
  check(await waitText(page, 'CHOOSE A SQUADRON TO LOAD:'), name + ': the chooser');
  await page.evaluate(() => {
    const read = FileSystemFileHandle.prototype.getFile;
    FileSystemFileHandle.prototype.getFile = function (...args) {
      if (this.name === 'squad0.caf')
        return Promise.reject(new DOMException('unreadable', 'NotReadableError'));
      return read.apply(this, args);
    };
  });
  await press(page, 'Enter');
  check(await waitText(page, 'ERROR LOADING CAMPAIGN FILE!!!!'), name + ': the load\'s message');
  await page.close();
}

// Another tab holds the roster file's lock: the save waits, saying so, and
// goes on when the lock is released.
async function lockedByAnotherTab(browser, name, url, original) {
  const { page } = await openPage(browser, url);
  const other = (await openPage(browser, url)).page;
  await putFolder(page, original);
  await startOnFolder(page);
  const holdLock = () => other.evaluate(() => new Promise(held => {
    navigator.locks.request('wingdesk/falcon3/squad0.sqf', () => {
      held();
      return new Promise(release => { window.releaseLock = release; });
    });
  }));
  check(await editAndSave(page, holdLock), name + ': edited and saving');
  check(await waitText(page, 'WAITING FOR ANOTHER PROGRAM TO RELEASE THE FILE - PRESS ESC TO GIVE UP'),
    name + ': the lock wait notice');
  check((await getFolder(page))['squad0.sqf'].equals(original['squad0.sqf']), name + ': nothing written while it waits');
  await other.evaluate(() => window.releaseLock());
  // Read without the lock: a file the browser is just putting in place
  // cannot be read, so that look is tried again.
  check(await waitFor(page, 'the saved name', async () =>
    (await getFolder(page).catch(() => ({ 'squad0.sqf': Buffer.alloc(0) })))['squad0.sqf']
      .includes(Buffer.from('SMITH'))), name + ': saved once the lock is free');
  await other.close();
  await page.close();
}

// ---------------------------------------------------------------- the site

// A fresh profile's first visit, as the server sent it: every answer but
// the font's, the icons' and the demo's, the service worker's install
// included, in the browser's encoding and within the budget.
const APART = /^\/(vga9x16\.bin|icon-\d+\.png|demo\.bin)$/;

async function firstVisit(browser, name, server, url, encoding, budget) {
  const from = server.answers.length;
  const { page, began } = await openPage(browser, url);
  check(await page.evaluate(() => Promise.race([navigator.serviceWorker.ready.then(() => true),
    new Promise(resolve => setTimeout(() => resolve(false), 15000))])), name + ': the service worker installed');
  await sleep(300);
  console.log(name + ': page load to ready ' + (Date.now() - began) + ' ms');
  let total = 0;
  const counted = server.answers.slice(from).filter(a => !APART.test(a.file));
  for (const a of counted) {
    console.log('sent to ' + name + ': ' + a.file + ' ' + a.status + ' ' + a.encoding + ' ' + a.size + ' bytes');
    total += a.size;
  }
  console.log(name + ': the first visit ' + total + ' bytes as sent (' + encoding + ', the font, icons and demo apart)');
  const files = new Set(counted.map(a => a.file));
  if (files.has('/'))
    files.add('/index.html');
  check(['/index.html', '/page.js', '/page.css', '/wingdesk.js', '/wingdesk.wasm', '/service-worker.js']
    .every(f => files.has(f)), name + ': the first visit fetched the page, the program and the service worker');
  check(counted.every(a => a.status !== 200 || a.encoding === encoding), name + ': every file sent as ' + encoding);
  check(total > 0 && total <= budget, name + ': the first visit within ' + budget + ' bytes (' + total + ')');
  await page.close();
}

const readOpfs = (page, dirName, file) => page.evaluate(async (dirName, file) => {
  const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle(dirName);
  return Array.from(new Uint8Array(await (await (await dir.getFileHandle(file)).getFile()).arrayBuffer()));
}, dirName, file).then(bytes => Buffer.from(bytes)).catch(() => Buffer.alloc(0));

// The names of the changed files the demo offers, and the first one's bytes.
const demoOffers = page => page.evaluate(async () => {
  const links = [...document.querySelectorAll('#demo-changed a')];
  const first = links.length ? Array.from(new Uint8Array(await (await fetch(links[0].href)).arrayBuffer())) : [];
  return { names: links.map(a => a.download).sort(), first };
});

// The demo squadron: fetched, written to the private file system, started
// on, said not to be the player's; the saved files offered for download.
async function demoRun(browser, name, url) {
  const { page } = await openPage(browser, url);
  await page.click('#demo');
  check(await waitText(page, 'CHOOSE A SQUADRON TO LOAD:'), name + ', demo: the chooser');
  check(await page.$eval('#demo-note', e => !e.hidden && e.textContent.includes('not your files')),
    name + ', demo: says these are not the player\'s files');
  check(await editAndSave(page), name + ', demo: edited and saving');
  check(await waitFor(page, 'the offered files', async () => (await demoOffers(page)).names.length === 2),
    name + ', demo: the changed files offered');
  const offers = await demoOffers(page);
  check(offers.names.join(' ') === 'squad0.caf squad0.sqf', name + ', demo: the roster and the campaign file offered (' +
    offers.names.join(' ') + ')');
  check((await readOpfs(page, 'wingdesk-demo', 'squad0.sqf')).includes(Buffer.from('SMITH')),
    name + ', demo: saved in the private file system');
  await page.close();
}

// A folder handle kept in the browser's database: after a reload the page
// offers it by name, asks for the permission once and starts; once
// forgotten it is no longer offered.
async function rememberedFolder(browser, name, url, original) {
  const { page } = await openPage(browser, url);
  const offered = () => page.$eval('#remembered', e => !e.hidden && e.textContent.replace(/\s+/g, ' ').trim());
  check(await offered() === false, name + ': no folder offered at first');
  await putFolder(page, original);
  await page.evaluate(async () =>
    window.wingdesk.remember(await (await navigator.storage.getDirectory()).getDirectoryHandle('falcon3')));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: STEP_MS });
  check(await waitFor(page, 'the remembered folder', async () => await offered() !== false), name + ': a folder offered');
  check(await offered() === 'Open falcon3 again Forget this folder', name + ': as "Open falcon3 again" (' +
    await offered() + ')');
  await page.evaluate(() => {
    window.asked = 0;
    const ask = FileSystemHandle.prototype.requestPermission;
    FileSystemHandle.prototype.requestPermission = function (...args) { window.asked++; return ask.apply(this, args); };
  });
  await page.click('#reopen');
  check(await waitText(page, 'CHOOSE A SQUADRON TO LOAD:'), name + ': the remembered folder opened');
  check(await page.evaluate(() => window.asked) === 1, name + ': the permission asked once');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: STEP_MS });
  check(await waitFor(page, 'the remembered folder', async () => await offered() !== false), name + ': offered again');
  await page.click('#forget');
  check(await waitFor(page, 'the folder forgotten', async () => await offered() === false), name + ': forgotten');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: STEP_MS });
  await sleep(300);
  check(await offered() === false, name + ': not offered after the reload');
  await page.close();
}

// A whole session on a touch screen by taps alone: the demo, the roster,
// a last name typed as an on-screen keyboard types (text, a composition,
// a deletion, a line break), QUIT and Y to save. No sideways scroll at
// the device's width or at 360 px.
async function touchSession(browser, name, url, device) {
  const what = name + ' at ' + device.width + 'x' + device.height;
  const page = await browser.newPage();
  await page.setViewport({ ...device, isMobile: true, hasTouch: true });
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: STEP_MS });
  const layout = () => page.evaluate(() => ({
    sideways: document.documentElement.scrollWidth > innerWidth,
    cell: document.getElementById('screen').getBoundingClientRect().width / 80,
    bar: !document.getElementById('keybar').hidden,
    note: !document.getElementById('keyboard-note').hidden,
    turn: getComputedStyle(document.querySelector('.turn')).display !== 'none',
  }));
  const first = await layout();
  console.log(what + ': a cell ' + first.cell.toFixed(3) + ' CSS px wide (' + device.deviceScaleFactor +
    ' device px a CSS px)');
  check(!first.sideways, what + ': no sideways scroll');
  check(first.bar, what + ': the key bar shown');
  check(first.turn === device.height > device.width, what + ': turning suggested in portrait only');
  const tap = async key => {
    const button = await page.$('#keybar button[data-key="' + key + '"]');
    await button.tap();
  };
  const steps = [
    ['CHOOSE A SQUADRON TO LOAD:', ['Enter']],
    ['EDIT SQUADRON ROSTER', ['Enter']],
    ['FLIGHT DUTY ROSTER CONTROL', ['Enter']],
    ['LAST NAME', ['Enter', 'Type']],
  ];
  await (await page.$('#demo')).tap();
  for (const [text, keys] of steps) {
    if (!check(await waitText(page, text), what + ': ' + text))
      return page.close();
    for (const key of keys)
      await tap(key);
  }
  check(await page.evaluate(() => document.activeElement === document.getElementById('type-field')),
    what + ': Type gave the typing field the focus');
  if (shotsDir && device.width < 600) {
    fs.mkdirSync(shotsDir, { recursive: true });
    await page.screenshot({ path: path.join(shotsDir, 'phone-' + device.width + 'x' + device.height + '.png') });
  }
  // As a phone's keyboard types: insertText without a key, a composition
  // ended, a deletion and a line break as input events.
  const cdp = await page.createCDPSession();
  for (const ch of 'smi')
    await cdp.send('Input.insertText', { text: ch });
  await cdp.send('Input.imeSetComposition', { text: 't', selectionStart: 1, selectionEnd: 1 });
  await cdp.send('Input.insertText', { text: 't' });
  for (const ch of 'hx')
    await cdp.send('Input.insertText', { text: ch });
  const input = type => page.evaluate(type => document.getElementById('type-field').dispatchEvent(
    new InputEvent('beforeinput', { inputType: type, bubbles: true, cancelable: true })), type);
  await input('deleteContentBackward');
  await input('insertLineBreak');
  check(await waitText(page, 'SMITH '), what + ': the name typed');
  if (device.width < 600) {
    // Held sideways, in the middle of the session.
    const across = device.height + 'x' + device.width;
    await page.setViewport({ ...device, width: device.height, height: device.width, isMobile: true, hasTouch: true });
    await sleep(200);
    const turned = await layout();
    console.log(name + ' at ' + across + ': a cell ' + turned.cell.toFixed(3) + ' CSS px wide');
    check(!turned.sideways && !turned.turn, name + ' at ' + across + ': no sideways scroll, no hint to turn');
    check(await page.evaluate(() => {
      const bar = document.getElementById('keybar').getBoundingClientRect();
      return bar.bottom <= innerHeight && document.getElementById('screen').getBoundingClientRect().top >= 0;
    }), name + ' at ' + across + ': the screen and the key bar within the window');
    if (shotsDir)
      await page.screenshot({ path: path.join(shotsDir, 'phone-' + across + '.png') });
    await page.setViewport({ ...device, isMobile: true, hasTouch: true });
    await sleep(200);
  }
  check(!(await screenText(page)).includes('SMITHX'), what + ': the deletion taken');
  check(await page.evaluate(() => document.getElementById('type-field').value.length > 0), what + ': the field kept non-empty');
  for (const key of ['Escape', 'Escape'])
    await tap(key);
  if (check(await waitText(page, 'EDIT SUPPLY INVENTORY'), what + ': the menu')) {
    for (const key of [...times(4, 'ArrowDown'), 'Enter'])
      await tap(key);
  }
  if (check(await waitText(page, 'Do you want to save your changes (Y/N)?'), what + ': the save question'))
    await tap('y');
  check(await waitFor(page, 'the end', () => page.evaluate(() => window.wingdesk.ended())), what + ': ended');
  check((await readOpfs(page, 'wingdesk-demo', 'squad0.sqf')).includes(Buffer.from('SMITH')), what + ': saved');
  check((await demoOffers(page)).names.includes('squad0.sqf'), what + ': the saved roster offered');
  await page.setViewport({ ...device, width: 360, isMobile: true, hasTouch: true });
  await sleep(200);
  check(!(await layout()).sideways, what + ': no sideways scroll at 360 px');
  await page.close();
  return first.note;
}

// With the server gone the page still opens, from the service worker's
// cache, and the demo (kept once fetched) starts; served again with a new
// build's service worker, the page's cache is the new version's alone.
async function offline(browser, name, work) {
  const copy = path.join(work, 'site');
  fs.cpSync(siteDir, copy, { recursive: true });
  const version = file => /const CACHE = '([^']+)'/.exec(fs.readFileSync(path.join(file, 'service-worker.js'), 'latin1'))[1];
  const server = await serve(copy);
  const url = 'http://127.0.0.1:' + server.port + '/index.html?steady';
  const { page } = await openPage(browser, url);
  check(await waitFor(page, 'the service worker', () => page.evaluate(() => navigator.serviceWorker.controller !== null)),
    name + ', offline: the page in the service worker\'s hands');
  const caches = () => page.evaluate(() => caches.keys()).then(keys => keys.join(' '));
  check(await caches() === version(copy), name + ', offline: the cache of this build\'s version (' + await caches() + ')');
  await page.click('#demo');
  check(await waitText(page, 'CHOOSE A SQUADRON TO LOAD:'), name + ', offline: the demo while served');
  server.stop();
  await sleep(300);
  await page.reload();
  check(await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes', { timeout: STEP_MS })
    .then(() => true, () => false), name + ', offline: the page reloaded with the server gone');
  await page.click('#demo');
  check(await waitText(page, 'CHOOSE A SQUADRON TO LOAD:'), name + ', offline: the demo with the server gone');
  // A new build: another version in the service worker.
  const worker = path.join(copy, 'service-worker.js');
  fs.writeFileSync(worker, fs.readFileSync(worker, 'latin1').replace(/const CACHE = 'wingdesk-/, "const CACHE = 'wingdesk-new"));
  fs.rmSync(worker + '.gz');
  fs.rmSync(worker + '.br');
  const again = await serve(copy, server.port);
  await page.reload();
  check(await waitFor(page, 'the new cache', async () => await caches() === version(copy)),
    name + ', offline: a new build\'s cache in place of the old (' + await caches() + ')');
  again.stop();
  await page.close();
}

// The server sends the site folder's files and nothing else, each as the
// copy the browser accepts, and answers an unchanged file's revalidation
// with no body.
function get(port, file, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: file, headers }, response => {
      const parts = [];
      response.on('data', part => parts.push(part));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

async function serverAnswers(server) {
  for (const file of ['/CMakeCache.txt', '/../CMakeCache.txt', '/%2e%2e/CMakeCache.txt', '/node/', '/icons/wingdesk.ico',
    '/.', '/site/index.html'])
    check((await get(server.port, file)).status === 404, 'the server: ' + file + ' not found');
  const wasm = fs.readFileSync(path.join(siteDir, 'wingdesk.wasm'));
  const cases = [
    { accept: '', encoding: undefined, decode: b => b },
    { accept: 'gzip, deflate, br', encoding: 'br', decode: b => zlib.brotliDecompressSync(b) },
    { accept: 'gzip, deflate', encoding: 'gzip', decode: b => zlib.gunzipSync(b) },
    { accept: 'br;q=0, gzip;q=0.5', encoding: 'gzip', decode: b => zlib.gunzipSync(b) },
  ];
  for (const c of cases) {
    const answer = await get(server.port, '/wingdesk.wasm', c.accept ? { 'Accept-Encoding': c.accept } : {});
    check(answer.status === 200 && answer.headers['content-encoding'] === c.encoding &&
      answer.headers['content-type'] === 'application/wasm' && c.decode(answer.body).equals(wasm),
      'the server: wingdesk.wasm for "' + c.accept + '" as ' + (c.encoding || 'itself'));
    const unchanged = await get(server.port, '/wingdesk.wasm?steady',
      { 'Accept-Encoding': c.accept, 'If-None-Match': answer.headers.etag });
    check(unchanged.status === 304 && unchanged.body.length === 0, 'the server: unchanged for "' + c.accept + '"');
  }
  check((await get(server.port, '/')).headers['content-type'].startsWith('text/html'), 'the server: / is the page');
  // The web app manifest: installable, with its icons at their sizes.
  const manifest = JSON.parse((await get(server.port, '/manifest.webmanifest')).body);
  check(manifest.name === 'WINGDESK' && manifest.display === 'standalone' && manifest.icons.length === 2,
    'the manifest: name, standalone, icons');
  for (const icon of manifest.icons) {
    const png = (await get(server.port, '/' + icon.src)).body;
    const size = png.length > 24 ? png.readUInt32BE(16) + 'x' + png.readUInt32BE(20) : '';
    check(icon.type === 'image/png' && size === icon.sizes, 'the manifest: ' + icon.src + ' is ' + icon.sizes + ' (' + size + ')');
  }
}

// ---------------------------------------------------------------- the oracle

// The sessions of web-session.json, which the native build makes (its
// web_session runs the same keys on the headless screens of the test kit):
// every step's screen in the page compared cell for cell with the native
// one (character, colours, blink) and the cursor; then the printed pages,
// the exit status and the folder's files at the end.
const fromHex = hex => Buffer.from(hex, 'hex');

function nativeCells(screen) {
  const out = Buffer.alloc(4000);
  for (let row = 0; row < 25; ++row) {
    const chars = fromHex(screen.chars[row]), attrs = fromHex(screen.attrs[row]);
    for (let col = 0; col < 80; ++col) {
      out[(row * 80 + col) * 2] = chars[col];
      out[(row * 80 + col) * 2 + 1] = attrs[col];
    }
  }
  return out;
}

// The differences of two screens, cell by cell, as lines for the log.
function screenDifferences(want, got, wantCursor, gotCursor) {
  const lines = [];
  let count = 0;
  for (let i = 0; i < 2000; ++i)
    if (want[2 * i] !== got[2 * i] || want[2 * i + 1] !== got[2 * i + 1]) {
      if (++count <= 8)
        lines.push('  row ' + (Math.floor(i / 80) + 1) + ' column ' + (i % 80 + 1) + ': native ' +
          JSON.stringify(String.fromCharCode(want[2 * i])) + ' 0x' + want[2 * i + 1].toString(16) + ', page ' +
          JSON.stringify(String.fromCharCode(got[2 * i])) + ' 0x' + got[2 * i + 1].toString(16));
    }
  if (count > 8)
    lines.push('  and ' + (count - 8) + ' cells more');
  if (wantCursor[0] !== gotCursor.x || wantCursor[1] !== gotCursor.y)
    lines.push('  the cursor: native ' + wantCursor.join(',') + ', page ' + gotCursor.x + ',' + gotCursor.y);
  const rowText = (cells, row) => String.fromCharCode(...cells.subarray(row * 160, row * 160 + 160).filter((_, i) => !(i & 1)));
  if (count > 0) {
    const firstRow = lines[0].match(/row (\d+)/)[1] - 1;
    lines.push('  native: ' + JSON.stringify(rowText(want, firstRow)));
    lines.push('  page:   ' + JSON.stringify(rowText(got, firstRow)));
  }
  return lines;
}

// A step's change to the folder, as web_session makes it natively: a byte
// of a file changed by another program, or every write of a file refused.
const changeFolder = (page, change) => page.evaluate(async ({ file, offset, byte, refuseWrites }) => {
  const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('falcon3');
  if (offset !== undefined) {
    const handle = await dir.getFileHandle(file);
    const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
    bytes[offset] = byte;
    const writable = await handle.createWritable();
    await writable.write(bytes);
    await writable.close();
  }
  if (refuseWrites) {
    const write = FileSystemFileHandle.prototype.createWritable;
    FileSystemFileHandle.prototype.createWritable = function (...args) {
      if (this.name === file)
        return Promise.reject(new DOMException('refused', 'NotAllowedError'));
      return write.apply(this, args);
    };
  }
}, change);

async function oracleRun(browser, name, url, session, original) {
  const what = name + ', ' + session.name;
  const { page } = await openPage(browser, url);
  await putFolder(page, session.demo_files ? original : {});
  const began = Date.now();
  await startOnFolder(page);
  let differing = 0;
  for (const [i, step] of session.steps.entries()) {
    if (step.change)
      await changeFolder(page, step.change);
    for (const key of step.keys)
      await press(page, key);
    const last = i === session.steps.length - 1;
    const settled = await waitFor(page, step.what, () => page.evaluate(last
      ? () => window.wingdesk.ended() : () => window.wingdesk.waiting()));
    if (!check(settled, what + ': step ' + i + ' (' + step.what + ') reached'))
      return page.close();
    const shown = await page.evaluate(() => ({ cells: window.wingdesk.cells(), cursor: window.wingdesk.screen().cursor }));
    const lines = screenDifferences(nativeCells(step.screen), Buffer.from(shown.cells), step.screen.cursor, shown.cursor);
    if (lines.length > 0 && ++differing <= 5)
      console.log(what + ': step ' + i + ' (' + step.what + ') differs from the native screen:\n' + lines.join('\n'));
  }
  check(differing === 0, what + ': ' + session.steps.length + ' screens as the native ones (' + differing + ' differ)');
  console.log(what + ': ' + session.steps.length + ' steps in ' + (Date.now() - began) + ' ms');
  check(await page.evaluate(() => window.wingdesk.status()) === session.status, what + ': status ' + session.status);
  const printed = Buffer.concat((await page.evaluate(() => window.wingdesk.printouts())).map(p => Buffer.from(p)));
  check(printed.equals(fromHex(session.printed)), what + ': the printed pages as the native ones (' +
    printed.length + ' and ' + session.printed.length / 2 + ' bytes)');
  const saved = await getFolder(page);
  const files = Object.keys(session.files);
  check(files.every(f => saved[f] && saved[f].equals(fromHex(session.files[f]))) &&
    Object.keys(saved).length === files.length, what + ': the folder\'s files as the native ones');
  await page.close();
}

// ---------------------------------------------------------------- the text mirror

// The text mirror holds the screen's rows, and the live region names what a
// key highlighted, or the question that came.
const SPOKEN = [
  { keys: [], says: 'SEA DRAGONS' },
  { keys: ['ArrowDown'], says: 'NIGHT RAVENS' },
  { keys: ['ArrowUp', 'Enter'], says: 'EDIT SQUADRON ROSTER' },
  { keys: ['Enter'], says: 'Detailed Roster Edit' },
  { keys: ['Enter'], says: 'LAST NAME: CHANDLER' },
  { keys: ['Tab'], says: 'CALLSIGN: BOOMERANG' },
  { keys: [...times(3, 'Tab')], says: 'SKILLS A-A: 76%' },
  { keys: ['ArrowDown'], says: 'SKILLS A-A: 75%' },
  { keys: ['Escape', 'Escape', 'ArrowDown'], says: 'EDIT SUPPLY INVENTORY' },
  { keys: ['Enter', 'ArrowDown', 'Enter'], says: '# of F/A-18 Hornets: 11' },
  { keys: ['Tab'], says: 'AIM-9 R: 97' },
  { keys: ['Escape', 'Escape', 'Escape'], says: 'Do you want to save your changes (Y/N)?' },
];

async function screenReader(browser, name, url, original) {
  const { page } = await openPage(browser, url);
  const roles = await page.evaluate(() => ({
    canvas: document.getElementById('screen').getAttribute('aria-hidden'),
    mirror: document.getElementById('mirror').getAttribute('aria-live'),
    live: document.getElementById('live').getAttribute('aria-live'),
  }));
  check(roles.canvas === 'true' && roles.mirror === null && roles.live === 'polite',
    name + ': the canvas hidden from screen readers, the mirror read on demand, the live region polite (' +
    JSON.stringify(roles) + ')');
  await putFolder(page, original);
  await startOnFolder(page);
  for (const { keys, says } of SPOKEN) {
    for (const key of keys)
      await press(page, key);
    if (!check(await waitFor(page, says, () => page.evaluate(() => window.wingdesk.waiting())), name + ': ' + says))
      return page.close();
    const { mirror, rows, live } = await page.evaluate(() => ({
      mirror: document.getElementById('mirror').textContent,
      rows: window.wingdesk.screen().rows,
      live: document.getElementById('live').textContent,
    }));
    check(mirror === rows.join('\n'), name + ': the mirror holds the rows (' + says + ')');
    check(live === says, name + ': the live region says ' + JSON.stringify(says) + ' (' + JSON.stringify(live) + ')');
  }
  await page.close();
}

// The texts as the browser gets the files: a folder chosen, or files opened
// and the saves downloaded.
async function fileTexts(browser, name, url) {
  const { page } = await openPage(browser, url);
  const shown = await page.evaluate(() => {
    const visible = e => e.offsetParent !== null || e.getClientRects().length > 0;
    const texts = selector => [...document.querySelectorAll(selector)]
      .filter(e => !e.hidden && !e.closest('[hidden]')).map(e => e.textContent.replace(/\s+/g, ' ').trim());
    document.getElementById('ended').hidden = false;
    const out = { picker: Boolean(window.showDirectoryPicker), intro: texts('.intro span'),
      again: texts('#again span'), start: texts('#start > button, #start > label, #start > p'), visible: visible };
    document.getElementById('ended').hidden = true;
    return out;
  });
  const want = shown.picker
    ? { intro: /^choose the game folder/, again: 'Choose the game folder and start again', start: /Choose the game folder/ }
    : { intro: /^open the game's files/, again: 'Open the game\'s files and start again', start: /put the downloaded files back into the game folder/ };
  check(shown.intro.length === 1 && want.intro.test(shown.intro[0]), name + ': the intro (' + shown.intro.join(' | ') + ')');
  check(shown.again.length === 1 && shown.again[0] === want.again, name + ': the end button (' + shown.again.join(' | ') + ')');
  check(want.start.test(shown.start.join(' ')), name + ': the start (' + shown.start.join(' | ') + ')');
  await page.close();
}

// Opened as a file: the page says what to do instead.
async function openedAsFile(browser, name) {
  const page = await browser.newPage();
  await page.goto('file://' + path.join(siteDir, 'index.html'));
  const notice = await page.$eval('#notice', e => e.hidden ? '' : e.textContent);
  check(notice.includes('secure page') && notice.includes('HTTPS'), name + ': a file:// page says what to do');
  check(await page.$eval('#start', e => e.hidden), name + ': and offers no start');
  await page.close();
}

// The first visit's transfer, gzip-compressed: the page, its script and
// style, the program (JavaScript and wasm) at most 150 KB; the font apart.
function transferSizes() {
  let page = 0;
  for (const file of ['index.html', 'page.js', 'page.css', 'wingdesk.js', 'wingdesk.wasm', 'vga9x16.bin']) {
    const bytes = fs.readFileSync(path.join(siteDir, file));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    console.log('transfer: ' + file + ' ' + bytes.length + ' bytes, ' + packed + ' gzipped');
    if (file !== 'vga9x16.bin')
      page += packed;
  }
  console.log('transfer: the page and the program ' + page + ' bytes gzipped');
  check(page <= 150 * 1024, 'the page and the program within 150 KB gzipped');
}

async function main() {
  transferSizes();
  const oracle = JSON.parse(fs.readFileSync(path.join(buildDir, 'web-session.json')));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'wingdesk-web-'));
  const demo = path.join(work, 'demo'), reference = path.join(work, 'terminal');
  execFileSync(path.join(buildDir, 'mkdemo'), [demo], { stdio: 'ignore' });
  execFileSync(path.join(buildDir, 'mkdemo'), [reference], { stdio: 'ignore' });
  const readDir = dir => Object.fromEntries(fs.readdirSync(dir).filter(f => f !== 'wingdesk.prn')
    .map(f => [f, fs.readFileSync(path.join(dir, f))]));
  const original = readDir(demo);

  const status = await terminalRun(reference);
  const expected = readDir(reference);
  const printedByTerminal = fs.existsSync(path.join(reference, 'wingdesk.prn'))
    ? fs.readFileSync(path.join(reference, 'wingdesk.prn')) : Buffer.alloc(0);
  check(status === 0, 'the terminal build ran the keys to QUIT (status ' + status + ')');
  check(!expected['squad0.sqf'].equals(original['squad0.sqf']) && !expected['squad0.caf'].equals(original['squad0.caf']),
    'the terminal build saved the roster and the campaign file');
  for (const [file, bytes] of Object.entries(expected))
    if (!bytes.equals(original[file]))
      console.log('the save rewrites ' + file + ': ' + bytes.length + ' bytes');

  const server = await serve();
  const url = 'http://127.0.0.1:' + server.port + '/index.html?steady';
  await serverAnswers(server);
  const browsers = [
    { name: 'chromium', pixels: true, encoding: 'br', budget: 95000, launch: () => puppeteer.launch({
      browser: 'chrome', executablePath: '/usr/bin/chromium', headless: true, userDataDir: path.join(work, 'chromium'),
      args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--disable-quic',
        '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] }) },
    { name: 'firefox', pixels: false, encoding: 'gzip', budget: 110000, launch: () => puppeteer.launch({
      browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, protocol: 'webDriverBiDi',
      userDataDir: path.join(work, 'firefox'),
      // Accepting gzip only: the other encoding's first visit.
      extraPrefsFirefox: { 'dom.fs.enabled': true, 'network.proxy.type': 0,
        'network.http.accept-encoding': 'gzip, deflate', 'network.http.accept-encoding.secure': 'gzip, deflate' } }) },
  ];
  try {
    for (const b of browsers) {
      let browser;
      try {
        browser = await b.launch();
      } catch (error) {
        check(false, b.name + ' did not start: ' + error.message);
        continue;
      }
      try {
        await firstVisit(browser, b.name, server, 'http://127.0.0.1:' + server.port + '/', b.encoding, b.budget);
        await mainRun(browser, b.name, url, expected, original, printedByTerminal, b.pixels);
        for (const session of oracle.sessions)
          await oracleRun(browser, b.name, url, session, original);
        await screenReader(browser, b.name, url, original);
        await fileTexts(browser, b.name, url);
        await clicksAndTaps(browser, b.name, url, original);
        await missingFiles(browser, b.name, url, original);
        await openedFiles(browser, b.name, url, original);
        for (const refusal of REFUSALS)
          await refusedWrite(browser, b.name, url, original, refusal);
        await refusedRead(browser, b.name, url, original);
        await lockedByAnotherTab(browser, b.name, url, original);
        await openedAsFile(browser, b.name);
        await demoRun(browser, b.name, url);
        if (b.name === 'chromium') {
          await rememberedFolder(browser, b.name, url, original);
          const phone = { width: 390, height: 844, deviceScaleFactor: 3 };
          check(await touchSession(browser, b.name, url, phone), b.name + ': the keyboard note on the first touch visit');
          check(!await touchSession(browser, b.name, url, { width: 768, height: 1024, deviceScaleFactor: 2 }),
            b.name + ': the keyboard note not again');
          await offline(browser, b.name, work);
        }
      } catch (error) {
        check(false, b.name + ': ' + (error.stack || error));
      } finally {
        await browser.close();
      }
    }
  } finally {
    server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(failed === 0 ? 0 : 1);
}

main().catch(error => {
  console.log(error.stack || error);
  process.exit(1);
});
