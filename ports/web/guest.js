// The page as the guest of an online duel: no program runs here. The host's
// picture comes from the relay in bands (online/README.md has the messages),
// is drawn on the canvas as the program would draw it, and player 2's
// controls go back whenever they change. A keep-alive to the relay and one
// to the host go every second (a browser can send no WebSocket ping of its
// own), so that this page knows within seconds when either stops answering
// and the relay knows this page is there. Everything from the network is
// checked before it is used: a message of the wrong length or an unknown
// type is dropped, and a band that cannot be used costs a whole picture.
// Needs screen.js, controls.js and page.js (window.qcPage) before it;
// online.js starts it.
(function () {
  'use strict';
  var qc = window.qcPage;
  var W = 320, H = 240, ROW_BYTES = 2 * W, KEPT = 4, MAX_MESSAGE = 64 * 1024, VERSION = 2;
  var JOIN_HELLO = 0x02, KEEP_ALIVE = 0x10, PICTURE = 0x20, ACK = 0x21, WHOLE = 0x22, INPUT = 0x30, BYE = 0x31,
      PEER_ALIVE = 0x32, JOINED = 0x84, HOST_GONE = 0x85, HOST_AWAY = 0x86, HOST_BACK = 0x87,
      KEEP_ALIVE_ANSWER = 0x88, REFUSED = 0x8f;
  var BAND_HEADER = 12;
  // retries a second apart, for this long after the relay was lost (as the
  // desktop guest: online/session.h)
  var RETRY_MS = 1000, PATIENCE_MS = 90000;
  // keep-alives a second apart; silent 3 s: not answering; the relay silent
  // 10 s: its connection given up and made again; "... is back" for 3 s
  var ALIVE_MS = 1000, SILENT_MS = 3000, GIVE_UP_MS = 10000, BACK_MS = 3000;
  var ALPHABET = '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';
  // the words of the states (online/README.md)
  var HOST_HERE = 'the host is here', HOST_IS_BACK = 'the host is back', WAITING = 'waiting for the host',
      RELAY_LOST = 'relay lost, reconnecting', RELAY_BACK = 'relay is back';

  // What a person typed or pasted, as online/protocol.cpp's parse_room_code
  // reads it: either case, spaces anywhere, a dash or a space between the
  // groups, or a whole join link (whatever ends in join=CODE, %-escapes
  // undone). {code: the 8 symbols} or {why: what is wrong, a line's end}.
  function readCode(text) {
    var s = String(text === undefined || text === null ? '' : text);
    var join = s.lastIndexOf('join=');
    if (join >= 0) {
      try {
        s = decodeURIComponent(s.slice(join + 5));
      } catch (e) {
        return {why: 'the code in this link cannot be read: ask the host for its link again'};
      }
    }
    s = s.replace(/\s+/g, '').toUpperCase();
    if (s.length === 9 && s.charAt(4) === '-') s = s.slice(0, 4) + s.slice(5);
    var ok = s.length === 8;
    for (var i = 0; ok && i < 8; i++) ok = ALPHABET.indexOf(s.charAt(i)) >= 0;
    if (ok) return {code: s};
    if (/[01OI]/.test(s)) return {why: 'codes have no 0, O, 1 or I (they read alike), so look again at those'};
    return {why: 'a code is 8 letters and digits, like K7QM-4XPA'};
  }
  function parseCode(text) {
    return readCode(text).code || null;
  }
  function showCode(code) {
    return code.slice(0, 4) + '-' + code.slice(4);
  }

  // ---- the picture stream -------------------------------------------------------
  // As the desktop guest keeps it: the last KEPT pictures completed (a change
  // may be against any of them) and the one whose bands are coming in.
  function newScreen() {
    return {shown: [null, null, null, null], newest: 0, seq: 0, base: 0, nextRow: 0, building: null};
  }
  function u32(b, at) {
    return (b[at] | b[at + 1] << 8 | b[at + 2] << 16) + b[at + 3] * 16777216;
  }
  function newest(screen) {
    return screen.shown[screen.newest];
  }
  function findShown(screen, seq) {
    for (var i = 0; i < KEPT; i++) {
      if (screen.shown[i] && screen.shown[i].seq === seq) return screen.shown[i];
    }
    return null;
  }
  function dropBuilding(screen) {
    screen.seq = 0;
    screen.base = 0;
    screen.nextRow = 0;
  }
  // the header of a band, or null where it is not one
  function bandHeader(b) {
    if (b.length < BAND_HEADER || b.length > MAX_MESSAGE || b[0] !== PICTURE) return null;
    var h = {seq: u32(b, 1), base: u32(b, 5), last: b[9] === 1, first: b[10], rows: b[11]};
    var end = h.first + h.rows;
    if (h.seq === 0 || b[9] > 1 || h.rows < 1 || end > H || h.last !== (end === H)) return null;
    return h;
  }
  // A zlib stream inflated to exactly `want` bytes and ending there, or
  // null: a damaged stream, one that is short, one that would give more
  // (read no further than that), or bytes after its end. The stream goes in
  // a piece at a time, the next one only once the decompressor wants more,
  // which is after what the last gave has been counted: a band that would
  // inflate far past its rows (64 KiB of stream can give 64 MiB) is refused
  // after a piece's worth past `want` (about 1 MiB at most), where handing
  // over the whole stream had it all inflated before the first check.
  var INFLATE_PIECE = 1024;
  function inflate(stream, want) {
    var ds;
    try {
      ds = new DecompressionStream('deflate');
    } catch (e) {
      return Promise.resolve(null);
    }
    var writer = ds.writable.getWriter();
    var reader = ds.readable.getReader();
    var out = new Uint8Array(want), got = 0, refused = false;
    function feed(at) {
      if (refused) return Promise.resolve();
      if (at >= stream.length) return writer.close();
      return writer.write(stream.subarray(at, at + INFLATE_PIECE)).then(function () {
        return feed(at + INFLATE_PIECE);
      });
    }
    feed(0).catch(function () {});
    function next() {
      return reader.read().then(function (r) {
        if (r.done) return got === want ? out : null;
        if (got + r.value.length > want) {
          refused = true;
          reader.cancel().catch(function () {});
          return null;
        }
        out.set(r.value, got);
        got += r.value.length;
        return next();
      });
    }
    return next().catch(function () {
      refused = true;
      return null;
    });
  }
  // One band taken: 'partial', 'complete' (newest(screen) is the new
  // picture), 'unknown-base' or 'bad'; the same checks in the same order as
  // online/picture.cpp, so both guests ask for a whole picture alike.
  function takeBand(screen, b) {
    var h = bandHeader(b);
    if (!h) {
      dropBuilding(screen);
      return Promise.resolve('bad');
    }
    var last = newest(screen);
    if (h.first === 0) {
      if (last && h.seq <= last.seq) {
        dropBuilding(screen);
        return Promise.resolve('bad');
      }
      screen.seq = h.seq;
      screen.base = h.base;
      screen.nextRow = 0;
      if (!screen.building) screen.building = new Uint16Array(W * H);
    } else if (screen.seq === 0 || h.seq !== screen.seq || h.base !== screen.base || h.first !== screen.nextRow) {
      dropBuilding(screen);
      return Promise.resolve('bad');
    }
    var base = null;
    if (h.base !== 0) {
      base = findShown(screen, h.base);
      if (!base) {
        dropBuilding(screen);
        return Promise.resolve('unknown-base');
      }
    }
    return inflate(b.subarray(BAND_HEADER), h.rows * ROW_BYTES).then(function (raw) {
      if (!raw) {
        dropBuilding(screen);
        return 'bad';
      }
      var px = screen.building, at = h.first * W, n = h.rows * W, i;
      for (i = 0; i < n; i++) px[at + i] = raw[2 * i] | raw[2 * i + 1] << 8;
      if (base) {
        for (i = 0; i < n; i++) px[at + i] ^= base.pixels[at + i];
      }
      screen.nextRow = h.first + h.rows;
      if (!h.last) return 'partial';
      // into the place of the oldest picture kept; its pixels become the
      // next picture's to build in
      var slot = (screen.newest + 1) % KEPT;
      var old = screen.shown[slot];
      screen.shown[slot] = {seq: screen.seq, pixels: px};
      screen.building = old ? old.pixels : null;
      screen.newest = slot;
      dropBuilding(screen);
      return 'complete';
    });
  }

  // ---- the canvas -----------------------------------------------------------------
  // RGB565 widened by plain shifts, as the program's canvas driver does, so
  // that the guest's canvas holds what the host's page or window shows.
  function draw(ctx, image, px) {
    var d = image.data;
    for (var i = 0, j = 0; i < px.length; i++, j += 4) {
      var p = px[i];
      d[j] = (p >> 11) << 3;
      d[j + 1] = ((p >> 5) & 0x3F) << 2;
      d[j + 2] = (p & 0x1F) << 3;
      d[j + 3] = 255;
    }
    ctx.putImageData(image, 0, 0);
  }

  // ---- player 2's controls ----------------------------------------------------
  var BUTTON = {X: 1, Y: 2, B: 4};
  // the desktop program's keys for them (x, d, c), by KeyboardEvent.code
  var KEY = {KeyX: 'X', KeyD: 'Y', KeyC: 'B'};

  // join(code, url, say): plays as the guest in room `code` at the relay's
  // `url` (ws: or wss:, with ?room= added here). say.line(text) tells of a
  // passing state, say.end(text) of the end, say.left() that the player left.
  function join(code, url, say) {
    var canvas = document.getElementById('screen');
    var ctx = canvas.getContext('2d');
    var image = ctx.createImageData(W, H);
    var g = {
      code: code, screen: newScreen(), ws: null, joined: false, ended: false, everJoined: false,
      lostSince: 0, retry: 0, pictures: 0, frame: 0,
      held: {}, pointer: null, queue: [], busy: false,
      // liveness (performance.now(), ms), the host's newest stamp to echo,
      // the round trip (-1 none), the input last sent (null: due again)
      relayHeard: 0, hostHeard: 0, hostAway: false, hostStamp: 0, hostStampAt: 0, rtt: -1,
      words: null, backWords: null, backUntil: 0, told: null, sent: null, messages: 0, bytes: 0
    };
    var where = url + (url.indexOf('?') < 0 ? '?' : '&') + 'room=' + code;

    function send(bytes) {
      if (g.ws && g.ws.readyState === 1 && g.joined) {
        g.ws.send(bytes);
        g.messages++;
        g.bytes += bytes.length;
      }
    }
    function now() {
      return performance.now();
    }
    function put32(b, at, v) {
      b[at] = v & 0xFF;
      b[at + 1] = (v >>> 8) & 0xFF;
      b[at + 2] = (v >>> 16) & 0xFF;
      b[at + 3] = v >>> 24;
    }
    function finish(text) {
      if (g.ended) return;
      g.ended = true;
      clearTimeout(g.retry);
      clearInterval(g.ticker);
      if (g.ws) {
        var ws = g.ws;
        g.ws = null;
        try { ws.close(); } catch (e) { /* already closed */ }
      }
      say.end(text);
    }
    // (in the hosting page's words: page.js)
    function refusal(reason) {
      return qc.relaySays(reason, url, code);
    }

    // ---- the connection ----
    function connect() {
      if (g.ended) return;
      if (navigator.onLine === false) {
        say.line('Online play needs a connection: the page joins room ' + showCode(code) + ' once it has one.');
        return;  // the online event connects
      }
      var ws;
      try {
        ws = new WebSocket(where);
      } catch (e) {
        finish('The relay\'s address ' + url + ' cannot be used: ' + e.message);
        return;
      }
      ws.binaryType = 'arraybuffer';
      g.ws = ws;
      g.joined = false;
      g.queue = [];
      ws.onopen = function () {
        if (g.ws !== ws) return;
        g.everOpened = true;
        var hello = new Uint8Array(11);
        hello[0] = JOIN_HELLO;
        hello[1] = VERSION & 0xFF;
        hello[2] = VERSION >> 8;
        for (var i = 0; i < 8; i++) hello[3 + i] = code.charCodeAt(i);
        ws.send(hello);
      };
      ws.onmessage = function (e) {
        if (g.ws !== ws || !(e.data instanceof ArrayBuffer)) return;
        var b = new Uint8Array(e.data);
        if (b.length < 1 || b.length > MAX_MESSAGE) return;
        g.queue.push(b);
        pump(ws);
      };
      ws.onclose = function () {
        if (g.ws !== ws) return;
        g.ws = null;
        g.joined = false;
        lost();
      };
      g.relayHeard = now();
      ws.onerror = function () { /* onclose follows */ };
    }
    function lost() {
      if (g.ended) return;
      // a relay that never let this page in: as a hosting page is told
      if (!g.everOpened) {
        finish(refusal('unreachable'));
        return;
      }
      var now = Date.now();
      if (!g.lostSince) g.lostSince = now;
      if (now - g.lostSince > PATIENCE_MS) {
        finish(g.everJoined
          ? 'The connection to the relay is lost and did not come back: start again to rejoin room ' +
            showCode(code) + '.'
          : 'The relay at ' + url + ' cannot be reached: check the connection and start again.');
        return;
      }
      if (g.everJoined) {
        g.rtt = -1;
        tell(RELAY_LOST);
      } else {
        say.line('Joining room ' + showCode(code) + ': the relay does not answer yet, trying again...');
      }
      clearTimeout(g.retry);
      g.retry = setTimeout(connect, RETRY_MS);
    }
    // A connection whose network went away can stay open without a word
    // for minutes: the browser's word that it is offline ends it at once,
    // and its word that it is back tries again at once.
    window.addEventListener('offline', function () {
      if (g.ended || !g.ws) return;
      var ws = g.ws;
      g.ws = null;
      g.joined = false;
      try { ws.close(); } catch (e) { /* closed already */ }
      lost();
    });
    window.addEventListener('online', function () {
      if (!g.ended && !g.ws) {
        clearTimeout(g.retry);
        connect();
      }
    });

    // Messages are taken one at a time, in order: a band's inflating is
    // asynchronous and the next band builds on it.
    function pump(ws) {
      if (g.busy || g.ws !== ws || !g.queue.length) return;
      var b = g.queue.shift();
      g.busy = true;
      Promise.resolve(take(b)).then(function () {
        g.busy = false;
        // (the connection may be a new one by now, its messages waiting)
        if (g.ws) pump(g.ws);
      });
    }
    // the host is new (joined, or back): nothing of the last one counts
    function hostFresh() {
      g.hostHeard = now();
      g.hostStamp = 0;
      g.rtt = -1;
      g.sent = null;
    }
    function take(b) {
      g.relayHeard = now();
      switch (b[0]) {
      case JOINED:
        if (b.length !== 1) return;
        // every join starts from a whole picture
        g.screen = newScreen();
        g.joined = true;
        g.everJoined = true;
        g.lostSince = 0;
        g.hostAway = false;
        hostFresh();
        update();
        return;
      case HOST_AWAY:
        if (b.length === 3) g.hostAway = true;
        update();
        return;
      case HOST_BACK:
        if (b.length !== 1) return;
        // perhaps a new program (a reloaded page) whose pictures count from
        // 1 again: a whole one first, as at joining
        g.screen = newScreen();
        g.hostAway = false;
        hostFresh();
        update();
        return;
      case KEEP_ALIVE_ANSWER:
        update();
        return;
      case PEER_ALIVE:
        if (b.length !== 11) return;
        g.hostHeard = now();
        g.hostStamp = u32(b, 1);
        g.hostStampAt = now();
        var echo = u32(b, 5), held = b[9] | b[10] << 8;
        if (echo !== 0) {
          var rtt = ((Math.floor(now()) >>> 0) - echo - held) | 0;
          if (rtt >= 0 && rtt < 60000) g.rtt = rtt;
        }
        update();
        return;
      case PICTURE:
        if (!g.joined) return;
        g.hostHeard = now();
        var screen = g.screen;
        return takeBand(screen, b).then(function (result) {
          if (screen !== g.screen) return;  // joined again meanwhile: a new stream
          if (result === 'complete') {
            var pic = newest(screen);
            draw(ctx, image, pic.pixels);
            g.pictures++;
            if (g.pictures === 1) qc.fit();
            var ack = new Uint8Array(5);
            ack[0] = ACK;
            ack[1] = pic.seq & 0xFF;
            ack[2] = (pic.seq >>> 8) & 0xFF;
            ack[3] = (pic.seq >>> 16) & 0xFF;
            ack[4] = pic.seq >>> 24;
            send(ack);
          } else if (result !== 'partial') {
            send(new Uint8Array([WHOLE]));
          }
        });
      case HOST_GONE:
        if (b.length === 1) finish('The host has left the game.');
        return;
      case BYE:
        if (b.length === 2 && b[1] === 0) finish('The host has left the game.');
        return;
      case REFUSED:
        if (b.length !== 4) return;
        // while the relay comes back, the host may not have its room again
        // yet, nor the relay forgotten this guest: tried again
        if (!g.everJoined || (b[1] !== 3 && b[1] !== 4 && b[1] !== 6)) finish(refusal(b[1]));
        return;
      default:
        return;  // anything else from the network: nothing to do
      }
    }

    // ---- input, once an animation frame ----
    function buttons() {
      var m = 0;
      for (var k in g.held) {
        if (g.held[k] > 0) m |= BUTTON[k.slice(k.indexOf(':') + 1)] || 0;
      }
      return m;
    }
    // Once an animation frame the controls are looked at; they go only when
    // they differ from those last sent (or are due again after joining or
    // the host's return), and only once the socket has sent what it had:
    // while it cannot, the newest waits here in place of the older ones.
    function frame() {
      if (g.ended) return;
      sendInput();
      window.requestAnimationFrame(frame);
    }
    function sendInput() {
      var p = g.pointer;
      var m = buttons(), flags = p ? 1 | (p.down ? 2 : 0) : 0, x = p ? p.x : 0, y = p ? p.y : 0;
      var s = g.sent;
      if ((!s || s.m !== m || s.flags !== flags || s.x !== x || s.y !== y) && g.ws && g.ws.readyState === 1 &&
          g.joined && !(g.ws.bufferedAmount > 0)) {
        var msg = new Uint8Array(11);
        var f = g.frame = (g.frame + 1) >>> 0;
        msg[0] = INPUT;
        put32(msg, 1, f);
        msg[5] = m;
        msg[6] = flags;
        msg[7] = x & 0xFF;
        msg[8] = x >> 8;
        msg[9] = y & 0xFF;
        msg[10] = y >> 8;
        send(msg);
        g.sent = {m: m, flags: flags, x: x, y: y};
      }
    }

    // ---- liveness and the state's words, a few times a second ----
    function tell(words) {
      var text = 'Room ' + showCode(code) + ': ' + words + (g.rtt >= 0 && (words === HOST_HERE || words === HOST_IS_BACK)
        ? ', ' + g.rtt + ' ms' : '') + '.';
      if (text === g.told) return;
      g.told = text;
      if (say.state) say.state({text: words, code: showCode(code), rttMs: g.rtt});
      else say.line(text);
    }
    function update() {
      if (g.ended) return;
      var t = now(), words;
      if (!g.joined || t - g.relayHeard >= SILENT_MS) words = RELAY_LOST;
      else if (g.hostAway || t - g.hostHeard >= SILENT_MS) words = WAITING;
      else words = HOST_HERE;
      if (!g.everJoined) return;
      if (g.words && words !== g.words) {
        g.backWords = g.words === RELAY_LOST ? RELAY_BACK : g.words === WAITING && words === HOST_HERE ? HOST_IS_BACK
          : null;
        g.backUntil = t + BACK_MS;
      }
      g.words = words;
      if (g.backWords && t >= g.backUntil) g.backWords = null;
      tell(g.backWords || words);
    }
    var lastAlive = -1e9;
    function tick() {
      if (g.ended) return;
      var t = now();
      if (g.ws && g.joined && g.ws.readyState === 1) {
        if (t - g.relayHeard >= GIVE_UP_MS) {
          // a connection that stays open without a word: given up, as a
          // browser may take minutes to see that it is dead
          var ws = g.ws;
          g.ws = null;
          g.joined = false;
          try { ws.close(); } catch (e) { /* closed already */ }
          lost();
        } else if (t - lastAlive >= ALIVE_MS && !(g.ws.bufferedAmount > 0)) {
          lastAlive = t;
          var stamp = Math.floor(t) >>> 0;
          var ping = new Uint8Array(5);
          ping[0] = KEEP_ALIVE;
          put32(ping, 1, stamp);
          send(ping);
          if (!g.hostAway) {
            var alive = new Uint8Array(11);
            alive[0] = PEER_ALIVE;
            put32(alive, 1, stamp || 1);
            put32(alive, 5, g.hostStamp);
            var held = g.hostStamp ? Math.min(65535, Math.floor(t - g.hostStampAt)) : 0;
            alive[9] = held & 0xFF;
            alive[10] = held >> 8;
            send(alive);
          }
        }
      }
      // (a hidden page has no animation frames: a change still goes)
      sendInput();
      update();
    }
    g.ticker = setInterval(tick, 250);

    function leave() {
      if (g.ended) return;
      send(new Uint8Array([BYE, 0]));
      g.joined = false;
      finish('');
      say.left();
    }
    // the on-screen controls and gamepads (controls.js), by name
    qc.hold = function (source, name, down) {
      if (name === 'Menu') {
        if (down) leave();
        return;
      }
      if (!BUTTON[name]) return;
      var k = source + ':' + name;
      if (down) g.held[k] = 1;
      else delete g.held[k];
    };
    function key(e, down) {
      if (e.ctrlKey && e.code === 'KeyC') {
        if (down) leave();
        e.preventDefault();
        return;
      }
      var name = KEY[e.code];
      if (!name || e.altKey || e.metaKey || e.ctrlKey) return;
      e.preventDefault();
      if (!e.repeat) qc.hold('key', name, down);
    }
    canvas.addEventListener('keydown', function (e) { key(e, true); });
    canvas.addEventListener('keyup', function (e) { key(e, false); });
    // A key let go after the focus has moved on (Tab, a click beside the
    // picture) comes up elsewhere, and a hidden page hears of nothing: the
    // keys and the stylus come up with the focus, and the host hears so at
    // once (a hidden page gets no animation frames to send it in).
    // (controls.js lets go of the on-screen controls and pads itself.)
    function releaseKeys() {
      for (var k in g.held) {
        if (k.indexOf('key:') === 0) delete g.held[k];
      }
      g.pointer = null;
      if (!g.ended) sendInput();
    }
    canvas.addEventListener('blur', releaseKeys);
    window.addEventListener('blur', releaseKeys);
    document.addEventListener('visibilitychange', function () {
      if (document.hidden) releaseKeys();
    });

    // The stylus: the mouse over the picture (pressed with its first button),
    // or the first finger on it. Only one pointer draws, as on the handheld's
    // screen; it is off the picture once it leaves or lifts.
    var stylus = null;
    function at(e) {
      var r = canvas.getBoundingClientRect();
      var x = Math.floor((e.clientX - r.left) * W / r.width), y = Math.floor((e.clientY - r.top) * H / r.height);
      return x >= 0 && y >= 0 && x < W && y < H ? {x: x, y: y} : null;
    }
    function point(e, down) {
      var p = at(e);
      g.pointer = p ? {x: p.x, y: p.y, down: down} : null;
    }
    canvas.addEventListener('pointerdown', function (e) {
      if (stylus !== null && stylus !== e.pointerId) return;
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      stylus = e.pointerId;
      if (canvas.setPointerCapture) {
        try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* gone already */ }
      }
      e.preventDefault();
      canvas.focus();
      point(e, true);
    });
    canvas.addEventListener('pointermove', function (e) {
      if (stylus !== null && stylus !== e.pointerId) return;
      if (stylus === null && e.pointerType !== 'mouse') return;
      point(e, stylus !== null && (e.pointerType !== 'mouse' || (e.buttons & 1) !== 0));
    });
    function up(e) {
      if (stylus !== e.pointerId) return;
      stylus = null;
      if (e.pointerType === 'mouse' && e.type === 'pointerup') point(e, false);
      else g.pointer = null;
    }
    canvas.addEventListener('pointerup', up);
    canvas.addEventListener('pointercancel', up);
    canvas.addEventListener('pointerleave', function (e) {
      if (e.pointerType === 'mouse' && stylus === null) g.pointer = null;
    });

    say.line('Joining room ' + showCode(code) + '...');
    connect();
    window.requestAnimationFrame(frame);
    return {
      pictures: function () { return g.pictures; },
      joined: function () { return g.joined; },
      // what this page sent: messages and bytes (tools/bench-online-web.sh)
      sent: function () { return {messages: g.messages, bytes: g.bytes}; },
      words: function () { return g.backWords || g.words; },
      rtt: function () { return g.rtt; },
      leave: leave
    };
  }

  qc.readCode = readCode;
  qc.parseCode = parseCode;
  qc.showCode = showCode;
  qc.join = join;
  // for the tests of the stream's decoding
  qc.guestStream = {newScreen: newScreen, takeBand: takeBand, newest: newest};
})();
