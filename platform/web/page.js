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
    // The most whole device pixels for each of the font's pixels that fit
    // the page's width (and its height, where the window leaves room for
    // one): every glyph crisp. Where those give less than the font's own
    // size and leave more than a fifth of the room unused (a phone's 390 px
    // would show a 240 px screen), or not even one fits, the room is
    // filled instead, nearest pixel.
    const ratio = window.devicePixelRatio || 1;
    const main = getComputedStyle(document.querySelector('main'));
    const width = document.querySelector('main').clientWidth - parseFloat(main.paddingLeft) -
      parseFloat(main.paddingRight);
    const w = COLS * CELL_W, h = ROWS * CELL_H;
    let fit = Math.min(width / w, (innerHeight - 80) / h);
    if (fit * ratio < 1)
      fit = width / w;
    const whole = Math.floor(fit * ratio) / ratio;
    const scale = whole >= 1 || whole >= fit * 0.8 ? whole : fit;
    canvas.style.width = w * scale + 'px';
    canvas.style.height = h * scale + 'px';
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

  // For scripts that compare the screens step by step: the cells as bytes
  // (a character and an attribute each), and whether the program has taken
  // every key given and waits for the next.
  function keyLoopProbes() {
    return {
      cells() { return Array.from(cells); },
      waiting() { return running && keyWaiter !== null && keys.length === 0; },
    };
  }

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

  function keyDown(e) {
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
  canvas.addEventListener('keydown', keyDown);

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

  // The soft keyboard of a touch screen comes with the typing field's focus
  // (the touch section's).
  function showSoftKeyboard() {
    startTyping();
  }

  // ---------------------------------------------------------------- touch

  // The key bar: the keys the screens use, each sending what the
  // keyboard's key sends (Ins and Del as the terminal and the Windows
  // console send them: DOS scan codes 82 and 83), and Type, which brings
  // up the on-screen keyboard.
  const KEY_BAR = [['Esc', 'Escape'], ['Enter', 'Enter'], ['Tab', 'Tab'], ['Back', 'Backspace'],
    ['\u2190', 'ArrowLeft', 'Left'], ['\u2191', 'ArrowUp', 'Up'], ['\u2193', 'ArrowDown', 'Down'],
    ['\u2192', 'ArrowRight', 'Right'], ['PgUp', 'PageUp'], ['PgDn', 'PageDown'], ['Home', 'Home'], ['End', 'End'],
    ['Ins', 'Insert'], ['Del', 'Delete'], ['F1', 'F1'], ['Y', 'y'], ['N', 'n'], ['Type', null, 'Type with the on-screen keyboard']];
  const BAR_ONLY = { Insert: [0, 82], Delete: [0, 83] };
  const field = $('type-field');
  const FILLER = '  '; // never empty, so that Backspace has something to delete

  function keyCodes(name) {
    if (dosKeys.has(name))
      return dosKeys.get(name);
    if (BAR_ONLY[name])
      return BAR_ONLY[name];
    const byte = toCp437(name);
    return byte >= 0 ? [byte] : null;
  }

  // The typing field takes the focus inside the tap's own handler: only
  // then does a phone's browser bring up its keyboard.
  function startTyping() {
    field.focus({ preventScroll: true });
    refill();
  }

  function refill() {
    field.value = FILLER;
    field.setSelectionRange(FILLER.length, FILLER.length);
  }

  // The DOS keys of what the on-screen keyboard typed; null for an input
  // that is not the player's typing.
  function typedCodes(type, data) {
    if (type === 'insertText' && data) {
      const codes = [];
      for (const ch of data) {
        const byte = toCp437(ch);
        if (byte >= 0)
          codes.push(byte);
      }
      return codes;
    }
    if (type === 'insertLineBreak' || type === 'insertParagraph')
      return keyCodes('Enter');
    if (type === 'deleteContentBackward')
      return keyCodes('Backspace');
    return null;
  }

  function setUpTouch() {
    const bar = $('keybar');
    for (const [label, name, spoken] of KEY_BAR) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.dataset.key = name || 'Type';
      if (spoken)
        button.setAttribute('aria-label', spoken);
      // The focus stays where it is (the typing field, its keyboard up).
      button.addEventListener('pointerdown', e => e.preventDefault());
      button.addEventListener('click', () => {
        if (name === null) {
          startTyping();
        } else if (running) {
          const codes = keyCodes(name);
          if (codes)
            pushKey(...codes);
        }
      });
      bar.append(button);
    }
    $('keys').addEventListener('click', () => {
      bar.hidden = !bar.hidden;
      $('keys').setAttribute('aria-expanded', String(!bar.hidden));
    });
    field.addEventListener('keydown', e => {
      if (!e.isComposing && e.keyCode !== 229)
        keyDown(e);
    });
    field.addEventListener('beforeinput', e => {
      if (!running || e.isComposing || !e.cancelable)
        return;
      const codes = typedCodes(e.inputType, e.data);
      if (codes === null)
        return;
      e.preventDefault();
      pushKey(...codes);
    });
    // What beforeinput could not take (a browser whose input cannot be
    // cancelled), once the field has it; compositions once they end.
    field.addEventListener('input', e => {
      if (e.isComposing || e.inputType === 'insertCompositionText')
        return;
      const codes = running ? typedCodes(e.inputType, e.data) : null;
      if (codes)
        pushKey(...codes);
      refill();
    });
    field.addEventListener('compositionend', e => {
      const codes = running ? typedCodes('insertText', e.data) : null;
      if (codes)
        pushKey(...codes);
      refill();
    });
    field.addEventListener('focus', () => $('screen-box').classList.add('typing'));
    field.addEventListener('blur', () => $('screen-box').classList.remove('typing'));
    refill();
    // On a touch screen the bar is there from the start, and the page says
    // once that a keyboard works best.
    if (matchMedia('(pointer: coarse)').matches) {
      bar.hidden = false;
      let told = true;
      try {
        told = localStorage.getItem('wingdesk-keyboard-note') === 'shown';
        localStorage.setItem('wingdesk-keyboard-note', 'shown');
      } catch (error) {
        told = false; // no storage: said on every visit
      }
      $('keyboard-note').hidden = told;
    }
    $('keys').setAttribute('aria-expanded', String(!bar.hidden));
  }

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
      shownAs: dir.name,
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
  function fileListFolder(bytesByName, changed = download, label = 'files') {
    return {
      label,
      shownAs: label === 'files' ? 'the files opened' : label,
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
        changed(name, bytes);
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
      screenAsText();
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
    folderName() { return folder.shownAs; },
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

  // ---------------------------------------------------------------- the screen as text

  // For screen readers: the 25 rows as text in an element that is read on
  // demand, and a small live region that says what the player needs to
  // hear after a key: the highlighted item or cell with its value, and a
  // question or message when one appears. Both are read off the cells as
  // drawn, as a sighted player reads them: the program tells the page only
  // the screen.
  let spokenCells = null;

  function screenRows() {
    const rows = [];
    for (let row = 0; row < ROWS; ++row) {
      let text = '';
      for (let col = 0; col < COLS; ++col) {
        const ch = cells[(row * COLS + col) * 2];
        text += String.fromCodePoint(ch === 0 || !unicode ? 32 : unicode[ch]);
      }
      rows.push(text);
    }
    return rows;
  }

  // The highlight: the cells of rows 1 to 24 drawn on another background
  // than most of the screen has, as the menus' highlighted item, the current
  // cell of an editing screen and its input area are (row 25 holds the
  // legends, on their own background). The first such run of cells on a
  // row; null when there is none.
  function highlightOf(bytes) {
    const counts = new Array(8).fill(0);
    for (let i = 0; i < COLS * (ROWS - 1); ++i)
      counts[(bytes[i * 2 + 1] >> 4) & 7]++;
    const own = counts.indexOf(Math.max(...counts));
    const other = (row, col) => ((bytes[(row * COLS + col) * 2 + 1] >> 4) & 7) !== own;
    for (let row = 0; row < ROWS - 1; ++row)
      for (let col = 0; col < COLS; ++col)
        if (other(row, col)) {
          let to = col;
          while (to + 1 < COLS && other(row, to + 1))
            ++to;
          return { row, from: col, to };
        }
    return null;
  }

  // What names the highlighted value: the label before it on its row
  // ("CHAFF:"), or else the headings of its column: the words of the first
  // two rows that begin within it, the first in its first column, as the
  // roster grid's headings stand over its cells.
  function labelOf(rows, at) {
    const before = rows[at.row].slice(0, at.from).trimEnd();
    if (before.endsWith(':'))
      return before.slice(0, -1).trimEnd().split(/ {2,}/).pop().trim();
    const headings = [];
    for (let row = 0; row < Math.min(2, at.row); ++row) {
      const line = rows[row].replace(/_/g, ' ');
      if ((at.from > 0 && line[at.from - 1] !== ' ') || line[at.from] === ' ')
        continue;
      const words = [...line.matchAll(/\S+/g)].filter(m => m.index >= at.from && m.index <= at.to);
      headings.push(words.map(m => m[0]).join(' ').replace(/^-+|-+$/g, ''));
    }
    return headings.filter(h => h).join(' ');
  }

  function screenAsText() {
    const rows = screenRows();
    $('mirror').textContent = rows.join('\n');
    const previous = spokenCells;
    spokenCells = cells.slice();
    const at = highlightOf(cells);
    const said = [];
    const textChanged = row => {
      for (let col = 0; col < COLS; ++col)
        if (previous[(row * COLS + col) * 2] !== cells[(row * COLS + col) * 2])
          return true;
      return false;
    };
    const changed = [];
    if (previous)
      for (let row = 0; row < ROWS; ++row)
        if (textChanged(row))
          changed.push(row);
    const newScreen = !previous || changed.length > 3;
    // A question or a message: rows whose text appeared over a screen that
    // stayed; with no highlight, a new screen's text is the message.
    if (!at && newScreen)
      said.push(rows.map(r => r.trim()).filter(r => r).join('. '));
    else if (!newScreen)
      for (const row of changed)
        if (!at || row !== at.row)
          said.push(rows[row].trim());
    if (at) {
      const label = labelOf(rows, at);
      const text = (label ? label + ': ' : '') + rows[at.row].slice(at.from, at.to + 1).trim();
      const before = previous ? highlightOf(previous) : null;
      if (newScreen || !before || before.row !== at.row || before.from !== at.from || changed.includes(at.row))
        said.push(text);
    }
    const words = said.filter(t => t).join('. ');
    if (words)
      $('live').textContent = words;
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
    document.documentElement.classList.remove('running');
    draw();
    showProgramMessages();
    $('ended').hidden = false;
  }

  async function run(chosen, demo = false) {
    if (running)
      return;
    folder = chosen;
    $('demo-note').hidden = !demo;
    keys = [];
    keyWaiter = null;
    ended = false;
    status = null;
    running = true;
    document.documentElement.classList.add('running');
    fitScale();
    forgetProgramMessages();
    $('start').hidden = true;
    $('ended').hidden = true;
    canvas.focus();
    // The module object is the program's own from its start on: the page's
    // functions reach its memory through it while main runs.
    module = {
      wingdeskPage: page,
      arguments: [],
      print: text => console.log(text),
      printErr: text => { console.warn(text); programSaid(text); },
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
      const dir = await window.showDirectoryPicker({ id: 'falcon3', mode: 'readwrite' });
      rememberFolder(dir);
      run(handleFolder(dir));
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
    fitTextsToFileAccess();
    $('start').hidden = false;
    $('ended').hidden = true;
    offerRemembered();
    if (window.showDirectoryPicker) {
      $('pick').hidden = false;
    } else {
      $('files').hidden = false;
      $('files-note').hidden = false;
      $('file-input').value = '';
    }
  }

  // ---------------------------------------------------------------- what the program said

  // The program's lines for the player on its standard error (which file
  // is missing, and where), shown on the ended panel.
  let programMessages = [];

  function forgetProgramMessages() { programMessages = []; }

  // The lines come after the screen's end: the panel may show already.
  function programSaid(text) {
    programMessages.push(text.replace(/^wingdesk: /, ''));
    if (ended)
      showProgramMessages();
  }

  function showProgramMessages() {
    const box = $('ended-why');
    box.textContent = programMessages.join('\n');
    box.hidden = programMessages.length === 0;
  }

  // ---------------------------------------------------------------- texts

  // The texts that say how files arrive: a folder chosen where the browser
  // has a folder picker, files opened and saves downloaded where it has not.
  function fitTextsToFileAccess() {
    const picker = Boolean(window.showDirectoryPicker);
    for (const e of document.querySelectorAll('.with-picker'))
      e.hidden = !picker;
    for (const e of document.querySelectorAll('.without-picker'))
      e.hidden = picker;
  }

  function refuse(text) {
    $('notice').textContent = text;
    $('notice').hidden = false;
  }

  // ---------------------------------------------------------------- the folder remembered

  // The chosen folder's handle kept in the browser's database (Chromium
  // keeps folder handles there), so that a later visit can open it again
  // after one question for the permission.
  function folderStore(mode, use) {
    return new Promise((resolve, reject) => {
      const opening = indexedDB.open('wingdesk', 1);
      opening.onupgradeneeded = () => opening.result.createObjectStore('folders');
      opening.onerror = () => reject(opening.error);
      opening.onsuccess = () => {
        const db = opening.result;
        const done = db.transaction('folders', mode);
        const request = use(done.objectStore('folders'));
        done.oncomplete = () => { db.close(); resolve(request.result); };
        done.onerror = done.onabort = () => { db.close(); reject(done.error); };
      };
    });
  }
  const rememberFolder = dir => folderStore('readwrite', store => store.put(dir, 'game')).catch(() => {});
  const rememberedFolder = () => folderStore('readonly', store => store.get('game')).catch(() => undefined);
  const forgetFolder = () => folderStore('readwrite', store => store.delete('game')).catch(() => {});

  async function offerRemembered() {
    const dir = window.showDirectoryPicker ? await rememberedFolder() : undefined;
    $('remembered').hidden = !dir;
    if (!dir)
      return;
    $('reopen-name').textContent = dir.name;
    $('reopen').onclick = async () => {
      let state = 'denied';
      try {
        state = await dir.requestPermission({ mode: 'readwrite' });
      } catch (error) {
        // the folder is gone, or the browser would not ask
      }
      if (state === 'granted')
        run(handleFolder(dir));
      else
        refuse('The browser did not give WINGDESK the folder ' + dir.name + ' again: choose it once more.');
    };
  }

  // ---------------------------------------------------------------- the demo

  // The demo squadron (demo.bin: each file's name, a 0 byte, its length in
  // four bytes, least significant first, and its bytes), fetched only when
  // chosen, into a fresh folder of the browser's private file system (in
  // memory where there is none); each file a save changes offered as a
  // download.
  function unbundle(bytes) {
    const files = new Map();
    let at = 0;
    while (at < bytes.length) {
      const end = bytes.indexOf(0, at);
      if (end < 0 || end + 5 > bytes.length)
        throw new Error('a damaged demo file');
      const name = String.fromCharCode(...bytes.subarray(at, end));
      const size = (bytes[end + 1] | bytes[end + 2] << 8 | bytes[end + 3] << 16 | bytes[end + 4] << 24) >>> 0;
      if (end + 5 + size > bytes.length)
        throw new Error('a damaged demo file');
      files.set(name, bytes.slice(end + 5, end + 5 + size));
      at = end + 5 + size;
    }
    return files;
  }

  function offerChanged(changed) {
    const box = $('demo-changed');
    box.textContent = changed.size ? 'The files your saves changed: ' : '';
    for (const [name, bytes] of changed) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      link.download = name;
      link.textContent = name;
      box.append(link);
    }
  }

  async function demoFolder(files) {
    const changed = new Map();
    const note = (name, bytes) => {
      changed.set(name, bytes.slice());
      offerChanged(changed);
    };
    let dir = null;
    try {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry('wingdesk-demo', { recursive: true }).catch(() => {});
      dir = await root.getDirectoryHandle('wingdesk-demo', { create: true });
      for (const [name, bytes] of files) {
        const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
        await writable.write(bytes);
        await writable.close();
      }
    } catch (error) {
      return fileListFolder(new Map(files), note, 'wingdesk-demo');
    }
    const inner = handleFolder(dir);
    return { ...inner, async write(name, bytes) { await inner.write(name, bytes); note(name, bytes); } };
  }

  async function startDemo() {
    $('demo').disabled = true;
    try {
      const response = await fetch('demo.bin');
      if (!response.ok)
        throw new Error('HTTP ' + response.status);
      const chosen = await demoFolder(unbundle(new Uint8Array(await response.arrayBuffer())));
      offerChanged(new Map());
      run(chosen, true);
    } catch (error) {
      refuse('The demo squadron (demo.bin) did not load: ' + error.message);
    } finally {
      $('demo').disabled = false;
    }
  }

  // ---------------------------------------------------------------- offline

  // The service worker keeps the page's files, so that the page opens
  // with no server and can be installed.
  // Registered once the page has loaded, so that the worker's own fetch of
  // each file finds the copy the page has just had.
  function keepForOffline() {
    if (!('serviceWorker' in navigator))
      return;
    const register = () => navigator.serviceWorker.register('service-worker.js').catch(() => {});
    if (document.readyState === 'complete')
      register();
    else
      addEventListener('load', register);
  }

  window.wingdesk = {
    screen() {
      const attrs = [];
      for (let row = 0; row < ROWS; ++row)
        attrs.push(Array.from(cells.subarray(row * COLS * 2, (row + 1) * COLS * 2).filter((_, i) => i & 1)));
      return { rows: screenRows(), attrs, cursor: { x: cursor.x, y: cursor.y } };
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
    // A folder handle kept as the chosen folder is (the private file
    // system's, say), for the next visit.
    remember(dirHandle) { return rememberFolder(dirHandle); },
  };

  Object.assign(window.wingdesk, keyLoopProbes());

  $('pick').addEventListener('click', pickFolder);
  $('file-input').addEventListener('change', e => openFiles(e.target.files));
  $('again').addEventListener('click', showStart);
  $('demo').addEventListener('click', startDemo);
  $('forget').addEventListener('click', () => forgetFolder().then(offerRemembered));
  setUpTouch();
  addEventListener('resize', fitScale);
  fitScale();
  fitTextsToFileAccess();

  if (location.protocol === 'file:' || !window.isSecureContext) {
    refuse('WINGDESK needs a secure page to reach your files: open it from an HTTPS server, or on ' +
      'this computer from http://localhost or http://127.0.0.1 (make web-serve serves it there). ' +
      'This page was opened as ' + location.protocol + '//' + location.host + '.');
    return;
  }
  keepForOffline();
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
