// The page around the show: loads the program, answers the platform's calls
// (Module.page in ports/web/web_platform.cpp), and says in words what happens:
// the start prompt, a show that cannot start, errors, how the show ended.
//
// Every run of the show is a fresh instance of the program (the compiled
// WebAssembly is kept), so a new module or "Watch again" starts from scratch.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const panel = $('panel');
  const caption = $('caption');
  const message = $('message');
  const detail = $('detail');
  const runButton = $('run');
  const declineButton = $('decline');
  const againButton = $('again');
  const picker = $('picker');
  const fileInput = $('module-file');
  const chosen = $('chosen');
  const delayField = $('audio-delay');
  const controls = $('controls');
  const canvas = $('screen');
  const painter = canvas.getContext('2d', { alpha: false });

  const width = 320;
  const height = 200;
  const eventKinds = { activated: 0, deactivated: 1, keyDown: 2, closeRequest: 3 };

  const page = {
    phase: 'loading',  // loading, prompt, running, ended, declined, failed
    compiled: null,    // the compiled program, shared by every run
    audio: null,       // the audio context, made at the first click on "Run it"
    module: null,      // { name, bytes } the visitor chose; null plays the show's own
    subsong: null,     // the subsong of it chosen in the page; null: the query string's, or the first
    audioDelay: null,  // the sound delay typed in the panel, as typed; null: the query string's
    run: null,         // the run of the show under way (or last)
    restart: false,    // start another run once this one has ended
    clickedAt: 0,
    logSwitches: false,  // the tests' log of scene switches, off unless asked
    // The whole page goes full screen, so its controls and words come along.
    root: document.documentElement,
  };

  // --- For tests: what is on the screen and where the song stands -----------

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(text);
  }

  window.zelkar = {
    phase: () => page.phase,
    message: () => [caption.textContent, message.textContent, detail.hidden ? '' : detail.textContent].join('\n'),
    audioState: () => (page.audio ? page.audio.state : 'none'),
    silent: () => page.run !== null && page.run.silent,
    // The last picture painted: its stamp, its palette indices and, if asked,
    // what the canvas holds (RGBA), read together.
    lastFrame(withColours = false) {
      const run = page.run;
      if (!run || !run.last) return null;
      const frame = { ...run.last, pixels: base64(run.lastPixels) };
      if (withColours) frame.rgba = base64(painter.getImageData(0, 0, width, height).data);
      return frame;
    },
    // The first picture painted in scene `scene` ('A' to 'D') of this run, as lastFrame gives it.
    firstFrameOf(scene) {
      const first = page.run && page.run.firstOfScene[scene];
      return first ? { ...first, pixels: base64(first.pixels) } : null;
    },
    song() {
      const module = page.run && page.run.module;
      if (!module || !module._zelkar_web_song_ms) return null;
      return { order: module._zelkar_web_song_order(), ms: module._zelkar_web_song_ms() >>> 0,
        free: module._zelkar_web_song_free() === 1 };
    },
    timings: () => ({ clickedAt: page.clickedAt, firstPictureAt: page.run ? page.run.firstPictureAt : 0 }),
    // From the next run on, each scene switch is logged (see logSwitch); the log of this run.
    logSwitches() {
      page.logSwitches = true;
    },
    switches: () => (page.run ? page.run.switches : []),
    // The browser's reports of this run's frames ([frame time, seen after], ms) and when its song started.
    frames: () => (page.run ? { reports: page.run.frameLog, songStartedAt: page.run.songStartedAt,
      watchedFrom: page.run.watchedFrom, settledSteadily: page.run.settledSteadily } : null),
  };
  // --- What the page says ---------------------------------------------------

  // A name as messages show it, as the programs show it: between single quotes,
  // with a backslash, a quote and every control character written out, so that
  // a message stays one line.
  function quoted(text) {
    const named = { '\\': '\\\\', "'": "\\'", '\x07': '\\a', '\b': '\\b', '\t': '\\t', '\n': '\\n',
      '\v': '\\v', '\f': '\\f', '\r': '\\r', '\x1b': '\\e' };
    let out = "'";
    for (const c of String(text)) {
      const code = c.codePointAt(0);
      if (named[c] !== undefined) {
        out += named[c];
      } else if (code < 0x20 || (code >= 0x7f && code < 0xa0) || (code >= 0xd800 && code < 0xe000)) {
        out += '\\' + code.toString(8).padStart(3, '0');
      } else {
        out += c;
      }
    }
    return out + "'";
  }

  function showPanel({ title = 'zelkar', text, more = '', buttons = [], withPicker = false, failed = false }) {
    caption.textContent = title;
    message.textContent = text;
    detail.textContent = more;
    detail.hidden = more === '';
    for (const button of [runButton, declineButton, againButton]) button.hidden = true;
    for (const [button, label] of buttons) {
      button.textContent = label;
      button.hidden = false;
    }
    picker.hidden = !withPicker;
    panel.classList.toggle('failed', failed);
    panel.hidden = false;
    controls.hidden = true;
    document.body.classList.remove('idle');
    document.body.classList.add('dimmed');
    if (buttons.length > 0) buttons[0][0].focus();
  }

  function hidePanel() {
    panel.hidden = true;
    controls.hidden = false;
    document.body.classList.remove('dimmed');
    wake();
  }

  // The controls show while the mouse moves, and leave the picture when it rests.
  let idleTimer = 0;
  function wake() {
    document.body.classList.remove('idle');
    clearTimeout(idleTimer);
    if (page.phase === 'running') idleTimer = setTimeout(() => document.body.classList.add('idle'), 2500);
  }
  document.addEventListener('mousemove', wake);

  function cannotStart(text, more) {
    page.phase = 'failed';
    showPanel({ text, more, failed: true });
  }

  const serveHint = window.location.protocol === 'file:'
    ? 'The page must come from a web server, not from a file: run scripts/serve-web and open the address it prints.'
    : '';

  // --- Start-up -------------------------------------------------------------

  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    cannotStart('The show cannot start: this browser does not run WebAssembly, which the show is made of.',
      'A current desktop or mobile browser does.');
    return;
  }
  if (!AudioContextClass) {
    cannotStart('The show cannot start: this browser has no Web Audio, which plays the music the show follows.',
      'A current desktop or mobile browser has it.');
    return;
  }

  async function compileProgram() {
    const response = await fetch('zelkar.wasm');
    if (!response.ok) throw new Error(`zelkar.wasm: HTTP ${response.status}`);
    if (WebAssembly.compileStreaming) {
      try {
        return await WebAssembly.compileStreaming(response.clone());
      } catch (error) {
        // Served without the WebAssembly type: compile from the bytes instead.
      }
    }
    return WebAssembly.compile(await response.arrayBuffer());
  }

  const loader = document.createElement('script');
  loader.src = 'zelkar.js';
  loader.onerror = () => cannotStart('The show cannot start: its program (zelkar.js) did not load.', serveHint);
  loader.onload = () => {
    compileProgram().then((compiled) => {
      page.compiled = compiled;
      startRun();
    }, (error) => cannotStart(`The show cannot start: its program did not load (${error.message || error}).`, serveHint));
  };
  document.head.appendChild(loader);

  // The show's own module, fetched while the prompt waits; asked again after a failure.
  let ownModule = null;
  function fetchOwnModule(name) {
    if (!ownModule) {
      ownModule = fetch(name).then(async (response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        return new Uint8Array(await response.arrayBuffer());
      });
      ownModule.catch(() => { ownModule = null; });
    }
    return ownModule;
  }
  fetchOwnModule('zelkar.xm').catch(() => {});  // the show reports it if it asks

  // The audio context starts inside the click that answers the prompt: browsers allow sound only after one.
  function startAudio() {
    if (!page.audio) {
      try {
        page.audio = new AudioContextClass({ sampleRate: 44100, latencyHint: 'interactive' });
      } catch (error) {
        try {
          page.audio = new AudioContextClass();
        } catch (again) {
          page.audio = null;
        }
      }
    }
    if (page.audio && page.audio.state !== 'running') page.audio.resume().catch(() => {});
  }

  // The choices of the show, one "name=value" a line, decoded: the query string's, with those made
  // in the page in their place. A run reads them as it starts (zelkar_web's main).
  function choices() {
    const asked = new URLSearchParams(window.location.search);
    if (page.subsong !== null) asked.set('subsong', String(page.subsong));
    if (page.audioDelay !== null) {
      const typed = page.audioDelay.trim();
      if (typed === '') {
        asked.delete('audio-delay');
      } else {
        asked.set('audio-delay', typed);
      }
    }
    const lines = [];
    for (const [name, value] of asked) lines.push(`${name}=${value}`.replace(/[\r\n]/g, ' '));
    return lines.join('\n');
  }

  // The panel's sound delay starts as the query string's.
  const askedDelay = new URLSearchParams(window.location.search).get('audio-delay');
  if (askedDelay !== null) delayField.value = askedDelay;
  delayField.addEventListener('input', () => { page.audioDelay = delayField.value; });

  // --- One run of the show ----------------------------------------------------

  function startRun() {
    const run = {
      module: null,
      events: [],
      eventWaiter: null,
      answer: null,
      presentWaiter: null,
      sources: new Set(),
      gain: null,
      feedTimer: 0,
      image: null,
      last: null,
      lastPixels: new Uint8Array(width * height),
      firstOfScene: {},  // the first picture painted in each scene, for the tests
      lastShownAt: 0,    // the animation frame the last picture was painted for
      lastCalledAt: 0,   // when the show handed that picture over
      framePeriod: 0,    // the time from one animation frame to the next, once two have been seen
      lastFrameAt: 0,    // the last animation frame the page's watch of them saw (watchFrames)
      watchedFrom: 0,    // when that watch began
      frameLog: [],      // the browser's reports of this run's frames, for the tests: [frame time, seen after]
      songStartedAt: 0,  // when the song started
      settledSteadily: false,  // whether the frames reached the screen steadily before it (framesSettled)
      switchSeenAt: -1,  // when a switch read last would be seen, for the tests' log
      switches: [],      // the scene switches, if the test asked (logSwitch)
      firstPictureAt: 0,
      stopAsked: false,
      choices: null,     // the choices it read as it started
      cuesByHand: false, // among them cues, which may close the show before the song's end
      silent: false,
      ended: false,
      // Once the visitor has clicked "Run it", later runs start without asking again.
      preAnswered: page.audio !== null,
    };
    page.run = run;
    page.phase = 'loading';
    const Module = {
      page: pageCalls(run),
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(page.compiled, imports).then((instance) => receive(instance),
          (error) => crash(run, error));
        return {};
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => crash(run, what),
    };
    run.module = Module;
    createZelkar(Module).catch((error) => crash(run, error));
  }

  function crash(run, error) {
    if (run !== page.run || run.ended) return;
    run.ended = true;
    stopAudio(run);
    page.phase = 'failed';
    showPanel({ text: 'The show stopped on an error.', more: String(error && error.message ? error.message : error),
      buttons: [[againButton, 'Try again']], withPicker: true, failed: true });
  }

  function pushEvent(run, kind, key = 0) {
    run.events.push(kind * 1000 + key);
    if (run.eventWaiter) run.eventWaiter();
  }

  function enterShow(run) {
    page.phase = 'running';
    hidePanel();
    watchFrames(run);
    // The show's window shows once the prompt is answered, and it is the active one.
    if (!document.hidden) pushEvent(run, eventKinds.activated);
  }

  // Stops and forgets every chunk of the run's sound that is queued or playing.
  function dropSources(run) {
    for (const source of run.sources) {
      try {
        source.stop();
      } catch (error) {
        // never started: nothing to stop
      }
      source.disconnect();
    }
    run.sources.clear();
  }

  function stopAudio(run) {
    clearInterval(run.feedTimer);
    run.feedTimer = 0;
    dropSources(run);
  }

  // How long after an animation frame's time its picture reaches the screen, as the browser reports
  // it: every other frame a mark (a dot, under the picture) is painted with the picture, and
  // the browser tells when that frame was presented (Element Timing's renderTime). The median of the
  // last reports counts; until the first, a guess: about half a refresh.
  //
  // A mark stays on the page until its report has come: Chromium reports nothing for a mark taken
  // away before its frame was presented, and with each mark taken away two frames later no report
  // came while the frames took longer than that to reach the screen (a busy machine, for seconds on
  // end), and the page went on with reports of quicker frames. The reports are taken at every
  // animation frame (takeRecords), not only when the observer's callback gets its turn.
  const seenAfter = {
    guess: 10,
    lags: new Float64Array(7),  // the last reports, in turn
    count: 0,
    sorted: new Float64Array(7),
    frames: new Float64Array(64),  // the animation frame time of mark n, at n % 64
    marks: new Int32Array(64).fill(-1),  // which mark each of those is
    nextMark: 0,
    elements: new Array(64).fill(null),  // the mark painted as mark n, at n % 64, until it is reported
    observer: null,
    value() {
      const n = Math.min(this.count, this.lags.length);
      if (n === 0) return this.guess;
      this.sorted.set(this.lags);
      const part = this.sorted.subarray(0, n).sort();
      return part[n >> 1];
    },
    // The longest of the last reports less the shortest.
    spread() {
      const n = Math.min(this.count, this.lags.length);
      let least = Infinity;
      let most = -Infinity;
      for (let i = 0; i < n; ++i) {
        least = Math.min(least, this.lags[i]);
        most = Math.max(most, this.lags[i]);
      }
      return most - least;
    },
  };
  const frameReports = typeof PerformanceObserver === 'function'
    && (PerformanceObserver.supportedEntryTypes || []).includes('element');
  function takeReports(entries) {
    for (const entry of entries) {
      const number = Number(entry.identifier.slice(6));  // "frame-N"
      const slot = number % seenAfter.frames.length;
      if (!(entry.renderTime > 0) || seenAfter.marks[slot] !== number) continue;
      seenAfter.marks[slot] = -1;
      seenAfter.elements[slot].remove();
      seenAfter.elements[slot] = null;
      const frame = seenAfter.frames[slot];
      seenAfter.lags[seenAfter.count % seenAfter.lags.length] = entry.renderTime - frame;
      seenAfter.count += 1;
      const run = page.run;
      if (page.logSwitches && run && run.frameLog.length < 4000) {
        run.frameLog.push([frame, entry.renderTime - frame]);
      }
    }
  }
  if (frameReports) {
    seenAfter.observer = new PerformanceObserver((list) => takeReports(list.getEntries()));
    seenAfter.observer.observe({ type: 'element', buffered: false });
  }
  // Paints a mark with the picture of the animation frame at `shownAt`, every other frame.
  let framesSinceMark = 0;
  function markFrame(shownAt) {
    if (!frameReports) return;
    takeReports(seenAfter.observer.takeRecords());
    if (++framesSinceMark < 2) return;
    framesSinceMark = 0;
    const number = seenAfter.nextMark++;
    const slot = number % seenAfter.frames.length;
    seenAfter.frames[slot] = shownAt;
    seenAfter.marks[slot] = number;
    if (seenAfter.elements[slot]) seenAfter.elements[slot].remove();  // never reported
    const id = `frame-${number}`;
    const mark = document.createElement('span');
    mark.className = 'frame-mark';
    mark.textContent = '.';
    mark.setAttribute('elementtiming', id);
    seenAfter.elements[slot] = mark;
    document.body.appendChild(mark);
  }
  // A picture handed over a little after an animation frame's time, when no picture was painted for
  // that frame, is still painted for it: the browser begins a frame's painting late while the frame's
  // deadline allows (measured in Chromium: handed over 8 and 11 ms late at 60 Hz, painted for it).
  // Up to this share of a period late, the page counts on it.
  const frameGrace = 0.75;

  // The animation frames' pace, from the frame at `at` and the one before.
  function noteFrame(run, at) {
    const step = at - run.lastFrameAt;
    const first = run.lastFrameAt === 0;
    run.lastFrameAt = at;
    if (first || step <= 1) return;
    if (run.framePeriod === 0 || step < 0.75 * run.framePeriod) {
      run.framePeriod = step;
    } else if (step < 1.5 * run.framePeriod) {
      run.framePeriod += (step - run.framePeriod) / 8;
    }
  }

  // Until the page knows its frames' pace and has `settleReports` fresh reports of how long they take
  // to reach the screen, and those lie within a frame's period of each other: the frames reach the
  // screen steadily. At most `settleMost` ms. Before the song the browser may still be compiling
  // the show's code in the background, on the cores the frames need, and the frames' way to the
  // screen then comes and goes; the song's first switch is timed by what the page saw last.
  const settleReports = 7;
  const settleMost = 1000;
  function framesSettled(run) {
    const from = seenAfter.count;
    const giveUp = performance.now() + settleMost;
    return new Promise((resolve) => {
      const poll = () => {
        const steady = run.framePeriod > 0 && seenAfter.count - from >= settleReports
          && seenAfter.spread() <= run.framePeriod;
        if (steady || performance.now() > giveUp || run !== page.run || run.ended) {
          run.settledSteadily = steady;
          resolve();
        } else {
          setTimeout(poll, 20);
        }
      };
      poll();
    });
  }

  // The page watches its animation frames from the moment a run's show is on the screen until
  // it ends, whether the show paints for them or not: their pace, and a mark every other frame
  // for the browser to report when it was presented. So both are known before the song starts.
  function watchFrames(run) {
    if (run.watchedFrom > 0) return;
    run.watchedFrom = performance.now();
    const tick = (at) => {
      if (run !== page.run || run.ended) return;
      noteFrame(run, at);
      markFrame(at);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  // The first picture of a new scene is painted for the animation frame at
  // `shownAt`, the black one before it for the one before. Kept with them: the
  // order the show read, where it begins in the song and on the audio context's
  // clock, and the context's output timestamp (its clock on the performance
  // clock), so the test can place the new order's first sound on the clock of
  // the pictures. Only when asked for (zelkar.logSwitches).
  function logSwitch(run, scene, shownAt) {
    const module = run.module;
    const order = module._zelkar_web_song_order();
    const context = page.audio;
    const stamp = context && context.getOutputTimestamp ? context.getOutputTimestamp() : {};
    run.switches.push({
      scene, order,
      firstFrame: module._zelkar_web_order_first_frame(order),
      soundsAt: module._zelkar_web_order_sounds_at(order),
      blackAt: run.lastShownAt,
      blackHandedAt: run.lastCalledAt,
      framePeriod: run.framePeriod,
      reckonedSeenAt: run.switchSeenAt,
      seenAfter: seenAfter.value(),
      seenAfterReports: seenAfter.count,
      black: !run.lastPixels.some((index) => index !== 0),
      shownAt,
      paintedAt: performance.now(),
      contextTime: stamp.contextTime === undefined ? -1 : stamp.contextTime,
      performanceTime: stamp.performanceTime === undefined ? -1 : stamp.performanceTime,
      currentTime: context ? context.currentTime : -1,
      outputLatency: context ? context.outputLatency || 0 : 0,
      baseLatency: context ? context.baseLatency || 0 : 0,
    });
  }

  // Runs `callback` in a task of its own once the animation frame under way has been rendered and
  // handed to the compositor, so the show's next frame is drawn outside it.
  const frameEnds = new MessageChannel();
  const afterFrameCalls = [];
  frameEnds.port1.onmessage = () => afterFrameCalls.shift()();
  function afterFrame(callback) {
    afterFrameCalls.push(callback);
    frameEnds.port2.postMessage(0);
  }

  function paint(run, rgba) {
    const heap = run.module.HEAPU8;
    if (!run.image || run.image.data.buffer !== heap.buffer || run.image.data.byteOffset !== rgba) {
      run.image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, width * height * 4), width, height);
    }
    painter.putImageData(run.image, 0, 0);
  }

  // The calls of ports/web/web_platform.cpp.
  function pageCalls(run) {
    return {
      setTitle(title) {
        document.title = title;
      },

      prompt(title, text, runLabel, declineLabel) {
        if (run.preAnswered) {
          enterShow(run);
          return Promise.resolve(0);
        }
        page.phase = 'prompt';
        showPanel({ title, text, buttons: [[runButton, runLabel], [declineButton, declineLabel]], withPicker: true });
        return new Promise((resolve) => { run.answer = resolve; });
      },

      showError(title, text, more) {
        if (run !== page.run) return;
        page.phase = 'failed';
        const own = page.module === null;
        showPanel({ title, text, more, failed: true, withPicker: true,
          buttons: [[againButton, own ? 'Try again' : 'Play the show\u2019s own music instead']] });
        if (!own) {
          againButton.dataset.ownMusic = '1';
          chosen.textContent = `${page.module.name} did not play.`;
        }
      },


      takeEvent() {
        return run.events.length > 0 ? run.events.shift() : -1;
      },

      waitEvent(ms) {
        if (run.events.length > 0) return Promise.resolve();
        return new Promise((resolve) => {
          const done = () => {
            clearTimeout(timer);
            run.eventWaiter = null;
            resolve();
          };
          const timer = setTimeout(done, ms);
          run.eventWaiter = done;
        });
      },

      audioReady() {
        const context = page.audio;
        const answer = (running) => {
          run.silent = !running;
          if (!running) {
            console.warn('zelkar: the audio context did not start; the show keeps its own time, silent');
          }
          return running ? 1 : 0;
        };
        // An output that has just started may stutter while it settles (on a busy machine most): the
        // song waits until it has played a fifth of a second (of silence), at most a second and a half.
        const settled = () => new Promise((resolve) => {
          const giveUp = performance.now() + 1500;
          const poll = () => {
            const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
            if (!stamp || stamp.contextTime >= 0.2 || performance.now() > giveUp) {
              resolve(answer(true));
            } else {
              setTimeout(poll, 20);
            }
          };
          poll();
        });
        if (!context) return Promise.resolve(answer(false));
        if (context.state === 'running') return settled();
        return new Promise((resolve) => {
          const check = () => {
            if (context.state !== 'running') return;
            clearTimeout(timer);
            context.removeEventListener('statechange', check);
            resolve(settled());
          };
          const timer = setTimeout(() => {
            context.removeEventListener('statechange', check);
            resolve(answer(false));
          }, 1000);
          context.addEventListener('statechange', check);
          context.resume().catch(() => {});
        });
      },

      audioTimes() {
        const hidden = document.hidden ? 1 : 0;
        const context = page.audio;
        if (!context) return [-1, -1, hidden];
        const clock = context.currentTime;
        let heard = clock - (context.outputLatency || context.baseLatency || 0);
        if (context.getOutputTimestamp) {
          const stamp = context.getOutputTimestamp();
          if (stamp.contextTime > 0 && stamp.performanceTime > 0) {
            heard = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
          }
        }
        return [clock, Math.max(0, Math.min(heard, clock)), hidden];
      },

      audioRate() {
        return page.audio ? page.audio.sampleRate : 0;
      },

      queueAudio(left, right, rate, at) {
        const context = page.audio;
        const buffer = context.createBuffer(2, left.length, rate);
        if (buffer.copyToChannel) {
          buffer.copyToChannel(left, 0);
          buffer.copyToChannel(right, 1);
        } else {
          buffer.getChannelData(0).set(left);
          buffer.getChannelData(1).set(right);
        }
        if (!run.gain) {
          run.gain = context.createGain();
          run.gain.connect(context.destination);
        }
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.connect(run.gain);
        source.onended = () => {
          run.sources.delete(source);
          source.disconnect();
        };
        run.sources.add(source);
        source.start(at);
      },

      dropAudio() {
        dropSources(run);
      },

      fadeAudio(seconds) {
        const context = page.audio;
        if (!run.gain || run.sources.size === 0) return;
        const now = context.currentTime;
        run.gain.gain.setValueAtTime(run.gain.gain.value, now);
        run.gain.gain.linearRampToValueAtTime(0, now + seconds);
        for (const source of run.sources) {
          try {
            source.stop(now + seconds);
          } catch (error) {
            // never started
          }
        }
      },

      feedTimer(on) {
        clearInterval(run.feedTimer);
        run.feedTimer = on ? setInterval(() => {
          if (run.ended) return;
          try {
            run.module._zelkar_web_feed();
          } catch (error) {
            crash(run, error);
          }
        }, 25) : 0;
      },

      async fetchModule(asked) {
        let name = asked;
        try {
          let bytes;
          if (page.module) {
            name = page.module.name;
            bytes = page.module.bytes;
          } else {
            bytes = await fetchOwnModule(asked);
          }
          return { ok: true, name: name.replace(/[/\\]/g, '_') || 'module.xm', bytes };
        } catch (error) {
          return { ok: false, text: `could not fetch ${quoted(name)}: ${error.message || error}` };
        }
      },

      openDisplay() {
        if (painter === null) return false;
        painter.fillStyle = '#000';
        painter.fillRect(0, 0, width, height);
        return true;
      },

      present(rgba, indices, scene, total, sceneFrames) {
        if (document.hidden) return Promise.resolve(0);
        const calledAt = performance.now();
        return new Promise((resolve) => {
          run.presentWaiter = resolve;
          requestAnimationFrame((shownAt) => {
            if (run.presentWaiter !== resolve) return;  // the page was hidden meanwhile
            run.presentWaiter = null;
            if (page.logSwitches && run.last && run.last.scene !== scene) logSwitch(run, scene, shownAt);
            run.lastShownAt = shownAt;
            run.lastCalledAt = calledAt;
            paint(run, rgba);
            run.lastPixels.set(run.module.HEAPU8.subarray(indices, indices + width * height));
            run.last = { scene, totalFrames: total, sceneFrames };
            if (!run.firstOfScene[scene]) {
              run.firstOfScene[scene] = { ...run.last, pixels: run.lastPixels.slice() };
            }
            if (!run.firstPictureAt) run.firstPictureAt = performance.now();
            afterFrame(() => resolve(1));
          });
        });
      },


      // Resolves once the page knows its frames' pace and how long they take to reach the screen
      // (see framesSettled), so the song's first switches are timed as well as the later ones.
      framesSettled() {
        watchFrames(run);
        return framesSettled(run).then(() => {
          run.songStartedAt = performance.now();
        });
      },

      // When a scene switch read at `now` (ms, the performance clock) is seen: its black picture is
      // painted for the first animation frame from then on, the new scene for the one after, and a
      // frame is seen seenAfter.value() ms after its time. -1 while the frames' pace is not known, or
      // the page is hidden.
      switchSeenAt(now) {
        const period = run.framePeriod;
        if (period <= 0 || document.hidden) return -1;
        const frames = Math.max(1, Math.ceil((now - frameGrace * period - run.lastFrameAt) / period));
        run.switchSeenAt = run.lastFrameAt + (frames + 1) * period + seenAfter.value();
        return run.switchSeenAt;
      },

      // The choices for the show (see choices()).
      query() {
        run.choices = choices();
        run.cuesByHand = run.choices.split('\n').some((line) => line.startsWith('cues='));
        return run.choices;
      },

      // The module has `count` subsongs and `playing` plays: a module of several lets the visitor choose.
      subsongs(count, playing) {
        if (run !== page.run) return;
        showSubsongs(count, playing);
      },

      // A choice in the query string the show cannot take: said in one line, no show. The sound
      // delay can be put right in the panel, and the show tried again with it.
      refuse(text) {
        if (run !== page.run) return;
        if (!text.startsWith('--audio-delay')) {
          cannotStart(text);
          return;
        }
        page.phase = 'failed';
        showPanel({ text, failed: true, withPicker: true, buttons: [[againButton, 'Try again']] });
      },

      ended(status) {
        run.ended = true;
        clearInterval(run.feedTimer);  // the sound, closed by the show, fades out by itself
        if (run !== page.run) return;
        if (page.restart) {
          page.restart = false;
          startRun();
          return;
        }
        if (page.phase === 'declined' || page.phase === 'failed') return;  // already said
        if (status !== 0) {
          page.phase = 'failed';
          showPanel({ text: 'The show ended on an error.', buttons: [[againButton, 'Try again']], withPicker: true,
            failed: true });
          return;
        }
        page.phase = 'ended';
        // Closed by itself, the show closed at its end cue: the song's end, unless cues set by hand
        // put it elsewhere.
        let text = 'The song has ended, and the show with it.';
        if (run.stopAsked) {
          text = 'You ended the show.';
        } else if (run.cuesByHand) {
          const where = run.module._zelkar_web_song_against_the_end();
          if (where < 0) text = 'The show closed at its end cue, before the end of the song.';
          if (where > 0) text = 'The show closed at its end cue, after the song had ended.';
        }
        showPanel({ text, more: run.silent ? 'It ran without sound: the browser\u2019s audio did not start.' : '',
          buttons: [[againButton, 'Watch again']], withPicker: true });
      },
    };
  }

  // --- The visitor ------------------------------------------------------------

  function answerPrompt(answer) {
    const run = page.run;
    if (!run || !run.answer) return;
    const resolve = run.answer;
    run.answer = null;
    if (answer === 0 && run.choices !== null && run.choices !== choices()) {
      // Choices made in the panel since this run read them: a fresh run reads them and starts at once.
      startAudio();
      page.clickedAt = performance.now();
      page.restart = true;
      resolve(1);
      return;
    }
    if (answer === 0) {
      startAudio();
      page.clickedAt = performance.now();
      enterShow(run);
    } else {
      page.phase = 'declined';
      showPanel({ text: 'No show, then. Fair enough.', buttons: [[againButton, 'Run it after all']] });
    }
    resolve(answer);
  }

  runButton.addEventListener('click', () => answerPrompt(0));
  declineButton.addEventListener('click', () => answerPrompt(1));
  againButton.addEventListener('click', () => {
    if (againButton.dataset.ownMusic) {
      delete againButton.dataset.ownMusic;
      page.module = null;
      page.subsong = null;
      showSubsongs(0, 0);
      chosen.textContent = '';
    }
    startAudio();
    page.clickedAt = performance.now();
    if (page.phase !== 'loading') startRun();
  });

  function askToStop() {
    const run = page.run;
    if (page.phase !== 'running' || !run) return;
    run.stopAsked = true;
    pushEvent(run, eventKinds.closeRequest);
  }

  $('stop').addEventListener('click', askToStop);
  $('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (page.root.requestFullscreen) {
      page.root.requestFullscreen().catch(() => {});
    } else if (page.root.webkitRequestFullscreen) {
      page.root.webkitRequestFullscreen();
    }
  });

  // Virtual-key numbers for the keys the show could care about; 0 for the rest.
  function keyCode(key) {
    if (key === 'Escape' || key === 'Esc') return 27;
    const f = /^F([1-9]|1[0-2])$/.exec(key);
    if (f) return 111 + Number(f[1]);
    if (/^[a-zA-Z0-9]$/.test(key)) return key.toUpperCase().charCodeAt(0);
    const named = { Enter: 13, ' ': 32, Tab: 9, Backspace: 8, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40 };
    return named[key] || 0;
  }

  document.addEventListener('keydown', (event) => {
    if (page.phase === 'prompt') {
      if (event.key === 'Escape') {
        event.preventDefault();
        answerPrompt(1);
      } else if (event.key === 'Enter' && !(document.activeElement instanceof HTMLButtonElement)) {
        event.preventDefault();
        answerPrompt(0);
      }
      return;
    }
    const run = page.run;
    if (page.phase !== 'running' || !run) return;
    const code = keyCode(event.key);
    if (code === 0) return;
    if (code === 27 || code === 123) {
      event.preventDefault();
      run.stopAsked = true;
    }
    pushEvent(run, eventKinds.keyDown, code);
  });

  document.addEventListener('visibilitychange', () => {
    const run = page.run;
    if (page.phase !== 'running' || !run) return;
    if (document.hidden && run.presentWaiter) {
      const resolve = run.presentWaiter;
      run.presentWaiter = null;
      resolve(0);
    }
    pushEvent(run, document.hidden ? eventKinds.deactivated : eventKinds.activated);
  });

  // --- Another module ---------------------------------------------------------

  // The choice of subsong, in the panel's picker and among the controls, for a module of several.
  const subsongLists = [$('subsong'), $('subsong-now')];
  function showSubsongs(count, playing) {
    for (const list of subsongLists) {
      list.replaceChildren();
      for (let i = 0; i < count; ++i) {
        const option = document.createElement('option');
        option.value = String(i);
        option.textContent = i === 0 ? 'subsong 0 (the first)' : `subsong ${i}`;
        list.appendChild(option);
      }
      list.value = String(playing);
    }
    for (const holder of document.querySelectorAll('.subsongs')) holder.hidden = count < 2;
  }

  function chooseSubsong(subsong) {
    if (!page.compiled) return;
    page.subsong = subsong;
    page.clickedAt = performance.now();
    if (page.phase === 'prompt') return;  // it plays once "Run it" is clicked
    if (page.phase === 'running') {
      page.restart = true;
      askToStop();
      return;
    }
    if (page.phase !== 'loading') startRun();
  }
  for (const list of subsongLists) list.addEventListener('change', () => chooseSubsong(Number(list.value)));

  async function chooseFile(file) {
    if (!page.compiled) return;
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      chosen.textContent = `Could not read ${quoted(file.name)}: ${error.message || error}`;
      return;
    }
    page.module = { name: file.name, bytes };
    page.subsong = null;
    showSubsongs(0, 0);
    chosen.textContent = `Chosen: ${quoted(file.name)}`;
    delete againButton.dataset.ownMusic;
    if (page.phase === 'prompt') return;  // it plays once "Run it" is clicked
    page.clickedAt = performance.now();
    if (page.phase === 'running') {
      page.restart = true;  // the show ends the orderly way, then the new one starts
      askToStop();
      return;
    }
    if (page.phase !== 'loading') startRun();
  }

  fileInput.addEventListener('change', () => {
    if (fileInput.files.length > 0) chooseFile(fileInput.files[0]);
    fileInput.value = '';
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer.files.length > 0) chooseFile(event.dataTransfer.files[0]);
  });

})();
