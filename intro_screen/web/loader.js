// The page's player: unpacks the intro's WebAssembly module, hands it the
// advertisement text, and shows the frame the clock says is due.  The
// picture is all the module's: this script asks it for frame k, puts the
// frame's palette indices through the 8-bit palette the module gives, and
// puts the pixels on the canvas.
//
// Pacing: frame k is shown k / 70.086 s after the start (the module says
// which frame is due), whatever the display's refresh rate; frames that
// come due between two screen refreshes are computed and skipped, and a
// frame that looks as the canvas does already is not drawn.  While
// the page is hidden the clock stands still, and the picture goes on from
// where it was.  After a pause too long to make up (the module goes at
// most @INTRO_MAX_FRAME@ frames in one step, some four hours: the computer
// slept, say) the intro starts over.
//
// ?frame=K draws frame K and stops; K goes up to @INTRO_MAX_FRAME@, which
// the intro fills in (kMaxFrame).  `window.intro` holds the frame shown
// (`shown`), `ready` (a promise, settled once the first frame is drawn) and
// `frame(k)` (compute and expand frame k without drawing it; false when the
// module will not go that far), for tests and measurements.
'use strict';
(() => {
  const canvas = document.getElementById('intro');

  function Bytes(id) {
    const text = document.getElementById(id).textContent.trim();
    return Uint8Array.from(atob(text), c => c.charCodeAt(0));
  }

  async function Inflate(bytes) {
    if (typeof DecompressionStream !== 'function') {
      throw new Error('this browser cannot unpack the page (it lacks DecompressionStream)');
    }
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(stream).arrayBuffer();
  }

  async function Instantiate(code) {
    const module = await WebAssembly.compile(code);
    // The model calls nothing outside itself; anything it imports only
    // ends it (an allocation that fails).
    const imports = {};
    for (const { module: from, name } of WebAssembly.Module.imports(module)) {
      imports[from] = imports[from] || {};
      imports[from][name] = () => { throw new Error('the intro stopped (' + name + ')'); };
    }
    const instance = await WebAssembly.instantiate(module, imports);
    if (instance.exports._initialize) instance.exports._initialize();
    return instance.exports;
  }

  function Fail(error) {
    const note = document.createElement('p');
    note.id = 'intro-failure';
    note.textContent = 'The advertisement cannot play here: ' + error.message;
    canvas.replaceWith(note);
    throw error;
  }

  async function Start() {
    const model = await Instantiate(await Inflate(Bytes('intro-module')));
    const text = Bytes('intro-text');
    new Uint8Array(model.memory.buffer, model.intro_text_buffer(), text.length).set(text);
    model.intro_start(text.length);

    const width = model.intro_width(), height = model.intro_height();
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', { alpha: false });
    const image = context.createImageData(width, height);
    const out = new Uint32Array(image.data.buffer);

    const Expand = () => {
      const memory = model.memory.buffer;
      const pixels = new Uint8Array(memory, model.intro_pixels(), width * height);
      const palette = new Uint32Array(memory, model.intro_palette(), 256);
      for (let i = 0; i < out.length; ++i) out[i] = palette[pixels[i]];
    };
    const state = window.intro;
    state.frame = k => {
      if (!model.intro_frame(k)) return false;
      Expand();
      return true;
    };
    // False when the module will not go that far in one step.  A frame
    // that looks as the one on the canvas is not drawn again.
    const Show = k => {
      if (!model.intro_frame(k)) return false;
      if (model.intro_picture_changed()) {
        Expand();
        context.putImageData(image, 0, 0);
      }
      state.shown = k;
      return true;
    };

    const wanted = new URLSearchParams(location.search).get('frame');
    if (wanted !== null) {
      if (!/^\d+$/.test(wanted) || !Show(Number(wanted))) {
        throw new Error('?frame= needs a frame number from 0 to @INTRO_MAX_FRAME@, not "' + wanted + '"');
      }
      return;
    }

    // The clock: frame k is due k / 70.086 s after `start`, which moves on
    // by the time the page spends hidden.
    let start = performance.now();
    let hidden_at = document.hidden ? start : null;
    document.addEventListener('visibilitychange', () => {
      const now = performance.now();
      if (document.hidden) {
        if (hidden_at === null) hidden_at = now;
      } else if (hidden_at !== null) {
        start += now - hidden_at;
        hidden_at = null;
      }
    });
    Show(0);
    const Tick = () => {
      requestAnimationFrame(Tick);
      if (hidden_at !== null) return;
      const k = Math.max(model.intro_frame_due(performance.now() - start), state.shown);
      if (k !== state.shown && !Show(k)) {
        start = performance.now();
        Show(0);
      }
    };
    requestAnimationFrame(Tick);
  }

  window.intro = { shown: -1 };
  window.intro.ready = Start().catch(Fail);
})();
