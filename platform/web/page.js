// The page around the program (wingdesk.js, wingdesk.wasm): the screen
// drawn on a canvas from the VGA font's glyphs, the keys turned into DOS
// keys, the game folder the player chose, the printouts, and
// window.wingdesk for scripts (tests, a player's own tools).
'use strict';
(() => {
  const COLS = 80, ROWS = 25, CELL_W = 9, CELL_H = 16;
  const params = new URLSearchParams(location.search);
  const steady = params.has('steady'); // no blinking: the same pixels at every moment

  const $ = id => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d');
  const image = context.createImageData(COLS * CELL_W, ROWS * CELL_H);
  const pixels = new Uint32Array(image.data.buffer);

  let font = null;                         // 256 glyphs x 16 rows of 9 bits
  let cells = new Uint8Array(COLS * ROWS * 2); // character, attribute
  let cursor = { x: 1, y: 1 };
  let unicode = null;                      // CP437 byte -> code point
  let module = null;
  // The program's constants, read from the module when it is first made:
  // the text colours as canvas pixels, the DOS keys of the browser's key
  // names (a plain key's byte, or an extended key's 0 and scan code), and
  // the reasons the page gives the file layer for a failure.
  let rgba = null;
  const dosKeys = new Map();
  const REASON = {};
  let running = false, ended = false, status = null;
  let keys = [], keyWaiter = null;
  let blinkPhase = 0;
  let audio = null;
  const printouts = [];

  // ---------------------------------------------------------------- drawing

  function drawCell(row, col) {
    const at = (row * COLS + col) * 2;
    const attr = cells[at + 1];
    const glyph = cells[at] * CELL_H;
    const back = rgba[(attr >> 4) & 7];
    const blinkOff = (attr & 0x80) !== 0 && !steady && (blinkPhase & 2) !== 0;
    const fore = blinkOff ? back : rgba[attr & 15];
    const underline = row === cursor.y - 1 && col === cursor.x - 1 && (steady || (blinkPhase & 1) === 0);
    let p = row * CELL_H * COLS * CELL_W + col * CELL_W;
    for (let y = 0; y < CELL_H; ++y, p += COLS * CELL_W) {
      const bits = underline && y >= 14 ? 0x1ff : font[glyph + y];
      for (let x = 0; x < CELL_W; ++x)
        pixels[p + x] = bits & (0x100 >> x) ? fore : back;
    }
  }

  function draw() {
    if (!font || !rgba)
      return; // the canvas's own black until the program's colours are known
    for (let row = 0; row < ROWS; ++row)
      for (let col = 0; col < COLS; ++col)
        drawCell(row, col);
    context.putImageData(image, 0, 0);
  }

  function fitScale() {
    // Whole device pixels for each of the font's pixels.
    const ratio = window.devicePixelRatio || 1;
    const room = Math.min((innerWidth - 32) / (COLS * CELL_W), (innerHeight - 80) / (ROWS * CELL_H));
    const scale = Math.max(1, Math.floor(room * ratio)) / ratio;
    canvas.style.width = COLS * CELL_W * scale + 'px';
    canvas.style.height = ROWS * CELL_H * scale + 'px';
  }

  // As the VGA blinks at 70 frames a second: the cursor every 8 frames,
  // blinking text every 16.
  if (!steady) {
    setInterval(() => {
      blinkPhase = (blinkPhase + 1) & 3;
      if (running)
        draw();
    }, 114);
  }

  // ---------------------------------------------------------------- keys

  function pushKey(...codes) {
    keys.push(...codes);
    if (keyWaiter) {
      const wake = keyWaiter;
      keyWaiter = null;
      wake(keys.shift());
    }
  }

  function toCp437(key) {
    const cp = key.codePointAt(0);
    if (key.length !== String.fromCodePoint(cp).length || !module)
      return -1;
    const byte = module._wingdesk_unicode_to_cp437(cp);
    return byte >= 32 ? byte : -1;
  }

  function onKeyDown(e) {
    if (!running)
      return;
    const altGraph = e.getModifierState && e.getModifierState('AltGraph');
    if ((e.ctrlKey || e.altKey || e.metaKey) && !altGraph)
      return; // the browser's
    let codes = null;
    if (dosKeys.has(e.key) && !(e.key === 'Tab' && e.shiftKey))
      codes = dosKeys.get(e.key);
    else if (e.key.length <= 2) {
      const byte = toCp437(e.key);
      if (byte >= 0)
        codes = [byte];
    }
    if (!codes)
      return; // no DOS meaning: dropped
    e.preventDefault();
    pushKey(...codes);
  }
  canvas.addEventListener('keydown', onKeyDown);

  // ---------------------------------------------------------------- the pointer

  // Clicks, the wheel and taps on the canvas, at the cell they land on by
  // the canvas's scale: the console turns a press into the keys the
  // waiting screen named for it. A tap is a click; a tap on the cell being
  // edited (the cursor's row while a field is typed, where the screen names
  // no clicks) raises the soft keyboard instead.
  const POINTER = { press: 1, release: 2, wheelUp: 3, wheelDown: 4 };
  const WHEEL_STEP_PX = 100, WHEEL_STEP_LINES = 3; // one notch of a wheel
  let wheelRest = 0;

  function cellAt(e) {
    const box = canvas.getBoundingClientRect();
    if (box.width === 0 || box.height === 0)
      return null;
    const x = Math.floor((e.clientX - box.left) / box.width * COLS) + 1;
    const y = Math.floor((e.clientY - box.top) / box.height * ROWS) + 1;
    return x >= 1 && x <= COLS && y >= 1 && y <= ROWS ? { x, y } : null;
  }

  function pushPointer(kind, cell) {
    if (running && module && cell)
      pushKey(module._wingdesk_pointer_key(kind, cell.x, cell.y));
  }

  function editedCell(cell) {
    return module && !module._wingdesk_clicks_named() && cell.y === cursor.y;
  }

  canvas.addEventListener('pointerdown', e => {
    if (!running || e.button !== 0)
      return;
    e.preventDefault(); // no text selection, no emulated mouse events after a touch
    const cell = cellAt(e);
    if (cell && e.pointerType !== 'mouse' && editedCell(cell)) {
      showSoftKeyboard();
      return;
    }
    canvas.focus();
    pushPointer(POINTER.press, cell);
  });
  canvas.addEventListener('pointerup', e => {
    if (running && e.button === 0)
      pushPointer(POINTER.release, cellAt(e));
  });
  canvas.addEventListener('wheel', e => {
    if (!running)
      return;
    e.preventDefault(); // the page does not scroll under the screen
    const step = e.deltaMode === 0 ? WHEEL_STEP_PX : e.deltaMode === 1 ? WHEEL_STEP_LINES : 1;
    wheelRest += e.deltaY / step;
    const cell = cellAt(e);
    for (; wheelRest >= 1; --wheelRest)
      pushPointer(POINTER.wheelDown, cell);
    for (; wheelRest <= -1; ++wheelRest)
      pushPointer(POINTER.wheelUp, cell);
  }, { passive: false });

  // The soft keyboard of a touch screen comes with a focused text field: a
  // field of the page's own, out of sight, whose typed characters and keys
  // go to the program as the canvas's would.
  const softKeys = $('soft-keys');
  function showSoftKeyboard() {
    softKeys.value = '';
    softKeys.focus();
  }
  softKeys.addEventListener('input', e => {
    for (const ch of e.data || '') {
      const byte = toCp437(ch);
      if (running && byte >= 0)
        pushKey(byte);
    }
    softKeys.value = '';
  });
  softKeys.addEventListener('keydown', onKeyDown);

  // ---------------------------------------------------------------- files

  // The reason the program's file layer is told for a browser's error.
  function reason(error) {
    switch (error && error.name) {
      case 'NotFoundError': return REASON.NOT_FOUND;
      case 'NotAllowedError': case 'SecurityError': return REASON.NOT_ALLOWED;
      case 'TypeMismatchError': return REASON.NOT_A_FILE;
      case 'QuotaExceededError': return REASON.NO_ROOM;
      default: return REASON.FAILED;
    }
  }
  const lowerAscii = name => name.replace(/[A-Z]/g, c => c.toLowerCase());

  // A folder of the File System Access API: the one the player chose, or
  // the browser's private file system. A write replaces the file whole: the
  // browser writes a swap file and puts it in place when it is closed.
  function handleFolder(dir) {
    return {
      label: dir.name,
      async names() {
        const names = [];
        for await (const [name, entry] of dir.entries())
          if (entry.kind === 'file')
            names.push(name);
        return names;
      },
      async read(name) {
        const file = await (await dir.getFileHandle(name)).getFile();
        return new Uint8Array(await file.arrayBuffer());
      },
      async write(name, bytes) {
        const writable = await (await dir.getFileHandle(name)).createWritable();
        try {
          await writable.write(bytes);
          await writable.close();
        } catch (error) {
          await writable.abort().catch(() => {});
          throw error;
        }
      },
    };
  }

  // The files given to a file input, where there is no folder to write into:
  // a save keeps the new bytes here and hands a file that changed over as a
  // download.
  function fileListFolder(bytesByName) {
    return {
      label: 'files',
      async names() { return [...bytesByName.keys()]; },
      async read(name) {
        if (!bytesByName.has(name))
          throw new DOMException('no such file', 'NotFoundError');
        return bytesByName.get(name).slice();
      },
      async write(name, bytes) {
        if (!bytesByName.has(name))
          throw new DOMException('no such file', 'NotFoundError');
        const held = bytesByName.get(name);
        if (held.length === bytes.length && held.every((b, i) => b === bytes[i]))
          return; // the same bytes: nothing to hand over
        bytesByName.set(name, bytes.slice());
        download(name, bytes);
      },
    };
  }

  function download(name, bytes) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  let folder = null;
  let pendingBytes = null;
  const locks = new Map();
  let lastLock = 0;

  const page = {
    show(bytes, x, y) {
      if (!unicode) {
        unicode = new Array(256);
        for (let b = 0; b < 256; ++b)
          unicode[b] = module ? module._wingdesk_cp437_to_unicode(b) : b;
      }
      cells = bytes;
      cursor = { x, y };
      draw();
    },
    nextKey() {
      if (keys.length)
        return Promise.resolve(keys.shift());
      return new Promise(resolve => { keyWaiter = resolve; });
    },
    pollKey() { return keys.length ? keys.shift() : -1; },
    bell() {
      try {
        audio = audio || new AudioContext();
        const tone = audio.createOscillator(), gain = audio.createGain();
        tone.type = 'square';
        tone.frequency.value = 800;
        gain.gain.value = 0.05;
        tone.connect(gain).connect(audio.destination);
        tone.start();
        tone.stop(audio.currentTime + 0.12);
      } catch (error) {
        // no sound to be had: the bell is silent
      }
    },
    closed() { finish(); },
    async readFile(name) {
      try {
        pendingBytes = await folder.read(name);
        return pendingBytes.length;
      } catch (error) {
        return reason(error);
      }
    },
    takeFile(out) {
      module.HEAPU8.set(pendingBytes, out);
      pendingBytes = null;
    },
    async writeFile(name, bytes) {
      try {
        await folder.write(name, bytes);
        return 0;
      } catch (error) {
        return reason(error);
      }
    },
    async matchName(name) {
      try {
        const wanted = lowerAscii(name);
        const found = (await folder.names()).filter(n => lowerAscii(n) === wanted).sort();
        return found.length ? found[0] : '';
      } catch (error) {
        return '';
      }
    },
    // Another tab's lock is never waited for here: the file layer tries
    // again in turns, so that Esc can give the wait up.
    lockFile(name, exclusive) {
      if (!navigator.locks)
        return Promise.resolve(REASON.NO_LOCKS);
      return new Promise(resolve => {
        navigator.locks.request('wingdesk/' + folder.label + '/' + lowerAscii(name),
          { mode: exclusive ? 'exclusive' : 'shared', ifAvailable: true }, lock => {
            if (!lock) {
              resolve(REASON.LOCKED);
              return undefined;
            }
            const id = ++lastLock;
            return new Promise(release => { locks.set(id, release); resolve(id); });
          }).catch(() => resolve(REASON.NO_LOCKS));
      });
    },
    unlockFile(id) {
      const release = locks.get(id);
      locks.delete(id);
      if (release)
        release();
    },
    printPage(bytes) { addPrintout(bytes); },
  };

  // ---------------------------------------------------------------- printouts

  function printedText(bytes) {
    let text = '';
    for (const b of bytes)
      text += b === 10 || b === 12 ? '\n' : b === 13 ? '' : String.fromCodePoint(b < 32 ? 32 : unicode[b]);
    return text;
  }

  function addPrintout(bytes) {
    printouts.push(bytes);
    const number = printouts.length;
    const box = document.createElement('div');
    const heading = document.createElement('h3');
    heading.textContent = 'Page ' + number;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = 'wingdesk-page-' + number + '.prn';
    link.textContent = 'Download the printer file (' + bytes.length + ' bytes)';
    const print = document.createElement('button');
    print.type = 'button';
    print.textContent = 'Print';
    print.addEventListener('click', () => {
      box.classList.add('printing');
      window.print();
      box.classList.remove('printing');
    });
    const text = document.createElement('pre');
    text.textContent = printedText(bytes);
    box.append(heading, link, ' ', print, text);
    $('pages').prepend(box);
    $('printouts').hidden = false;
  }

  // ---------------------------------------------------------------- the program

  // The constants as the module hands them over: each table by index until
  // its end (a null name, a colour of -1).
  function takeConstants() {
    if (rgba)
      return;
    const colours = [];
    for (let c = 0, rgb; (rgb = module._wingdesk_palette_rgb(c)) >= 0; ++c)
      colours.push((0xff000000 | (rgb & 0xff) << 16 | (rgb & 0xff00) | rgb >> 16) >>> 0);
    for (let i = 0, name; (name = module._wingdesk_key_name(i)) !== 0; ++i) {
      const code = module._wingdesk_key_code(i);
      dosKeys.set(module.UTF8ToString(name), code ? [code] : [0, module._wingdesk_key_scan(i)]);
    }
    for (let i = 0, name; (name = module._wingdesk_file_reason_name(i)) !== 0; ++i)
      REASON[module.UTF8ToString(name)] = module._wingdesk_file_reason(i);
    rgba = colours;
  }

  function finish(code) {
    if (code !== undefined && status === null)
      status = code;
    if (ended)
      return;
    ended = true;
    running = false;
    draw();
    $('ended').hidden = false;
  }

  async function run(chosen) {
    if (running)
      return;
    folder = chosen;
    keys = [];
    keyWaiter = null;
    ended = false;
    status = null;
    running = true;
    $('start').hidden = true;
    $('ended').hidden = true;
    canvas.focus();
    // The module object is the program's own from its start on: the page's
    // functions reach its memory through it while main runs.
    module = {
      wingdeskPage: page,
      arguments: [],
      print: text => console.log(text),
      printErr: text => console.warn(text),
      onAbort: () => finish(-1),
    };
    await createWingdesk(module);
    takeConstants();
    let code;
    try {
      code = await module.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true });
    } catch (error) {
      code = error && error.name === 'ExitStatus' ? error.status : -1; // exit() or a crash
    }
    finish(code);
  }

  async function pickFolder() {
    try {
      run(handleFolder(await window.showDirectoryPicker({ id: 'falcon3', mode: 'readwrite' })));
    } catch (error) {
      // the player closed the picker
    }
  }

  async function openFiles(fileList) {
    const bytesByName = new Map();
    for (const file of fileList)
      bytesByName.set(file.name, new Uint8Array(await file.arrayBuffer()));
    run(fileListFolder(bytesByName));
  }

  function showStart() {
    $('start').hidden = false;
    $('ended').hidden = true;
    if (window.showDirectoryPicker) {
      $('pick').hidden = false;
    } else {
      $('files').hidden = false;
      $('files-note').hidden = false;
      $('file-input').value = '';
    }
  }

  function refuse(text) {
    $('notice').textContent = text;
    $('notice').hidden = false;
  }

  window.wingdesk = {
    screen() {
      const rows = [], attrs = [];
      for (let row = 0; row < ROWS; ++row) {
        let text = '';
        const line = [];
        for (let col = 0; col < COLS; ++col) {
          const ch = cells[(row * COLS + col) * 2];
          text += String.fromCodePoint(ch === 0 || !unicode ? 32 : unicode[ch]);
          line.push(cells[(row * COLS + col) * 2 + 1]);
        }
        rows.push(text);
        attrs.push(line);
      }
      return { rows, attrs, cursor: { x: cursor.x, y: cursor.y } };
    },
    // The code point that a CP437 byte is drawn as.
    unicodeOf(byte) { return unicode ? unicode[byte & 255] : byte; },
    ended() { return ended; },
    status() { return status; },
    running() { return running; },
    printouts() { return printouts.map(bytes => Array.from(bytes)); },
    // A folder handle (the private file system's, say) instead of the picker.
    start(dirHandle) { return run(handleFolder(dirHandle)); },
    startWithFiles(files) { return openFiles(files); },
  };

  $('pick').addEventListener('click', pickFolder);
  $('file-input').addEventListener('change', e => openFiles(e.target.files));
  $('again').addEventListener('click', showStart);
  addEventListener('resize', fitScale);
  fitScale();

  if (location.protocol === 'file:' || !window.isSecureContext) {
    refuse('WINGDESK needs a secure page to reach your files: open it from an HTTPS server, or on ' +
      'this computer from http://localhost or http://127.0.0.1 (make web-serve serves it there). ' +
      'This page was opened as ' + location.protocol + '//' + location.host + '.');
    return;
  }
  if (typeof createWingdesk !== 'function') {
    refuse('The program (wingdesk.js) did not load: serve index.html, wingdesk.js, wingdesk.wasm ' +
      'and vga9x16.bin from one folder.');
    return;
  }
  fetch('vga9x16.bin').then(r => r.ok ? r.arrayBuffer() : Promise.reject(new Error(r.status)))
    .then(buffer => {
      const bytes = new Uint8Array(buffer);
      font = new Uint16Array(256 * CELL_H);
      for (let i = 0; i < font.length; ++i)
        font[i] = bytes[2 * i] | bytes[2 * i + 1] << 8;
      draw();
      showStart();
      document.documentElement.dataset.ready = 'yes';
    })
    .catch(() => refuse('The screen font (vga9x16.bin) did not load.'));
})();
