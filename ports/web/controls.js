// The handheld's controls on the page: the keys the program reads for each,
// the on-screen buttons for fingers and the mouse, and gamepads. Needs
// screen.js (window.qcPage) before it.
(function () {
  'use strict';
  var qc = window.qcPage;
  var fit = qc.fit, note = qc.note;
  var stage = document.getElementById('stage');

  // A touch screen shows the handheld's controls from the start; a gamepad
  // in use sends them away until the next touch.
  var touchScreen = (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) ||
                    navigator.maxTouchPoints > 0;
  var gamepadInUse = false;
  function controlsShown() {
    return touchScreen && !gamepadInUse;
  }

  // ---- keys for the game ----------------------------------------------------
  // The keys the desktop program reads for each of the handheld's controls;
  // Menu is its quit request, Control+C. (SDL key symbols.)
  var KEYS = {Up: [273], Down: [274], Left: [276], Right: [275], A: [115], B: [99], X: [120], Y: [100],
              Menu: [306, 99]};
  // source: who holds the control (a finger, the gamepad); the canvas driver
  // keeps a key down while any source holds it
  function holdControl(source, name, down) {
    // a guest's page sends player 2's controls to the host instead (guest.js)
    if (qc.hold) {
      qc.hold(source, name, down);
      return;
    }
    var d = window.Module && Module.canvasDriver;
    var keys = KEYS[name];
    if (!d || !keys) return;
    for (var i = 0; i < keys.length; i++) {
      var s = keys[down ? i : keys.length - 1 - i];
      d.hold(source, s, down);
    }
  }

  // ---- the on-screen controls -----------------------------------------------
  // Each finger (pointer id) holds the control it is on, and only that one.
  // A finger that lands on a control is followed until it lifts or the
  // system cancels it: rolling a thumb onto the next control presses that
  // one, as on a real d-pad. Between the buttons of the cross or the diamond
  // (their gaps, the middle) it keeps what it holds, since a thumb passes
  // there on its way; off the controls it lets go, and presses again if it
  // comes back. Menu ends the game: only a finger that lands on it presses
  // it, never one sliding over it on its way from Y.
  var controlOf = {};   // source -> the button it holds
  var following = {};   // source -> true while a finger that landed on a control is down
  var holders = new Map();  // button -> number of sources on it
  var lastTouch = -Infinity;  // when a finger was last on a control (performance.now())
  function controlNamed(b) {
    return b.getAttribute('data-control');
  }
  function setControl(source, button) {
    var old = controlOf[source] || null;
    if (old === button) return;
    if (old) {
      holdControl(source, controlNamed(old), false);
      var n = holders.get(old) - 1;
      holders.set(old, n);
      if (!n) old.classList.remove('down');
      delete controlOf[source];
    }
    if (button) {
      controlOf[source] = button;
      holders.set(button, (holders.get(button) || 0) + 1);
      button.classList.add('down');
      holdControl(source, controlNamed(button), true);
    }
  }
  function landed(source, button) {
    following[source] = true;
    lastTouch = performance.now();
    setControl(source, button);
  }
  // a followed finger now at (x, y) of the page
  function slid(source, x, y) {
    if (!following[source]) return;
    lastTouch = performance.now();
    var el = document.elementFromPoint(x, y);
    el = el && el.closest ? el.closest('.control, .pad') : null;
    if (el && el.hidden) el = null;
    if (el && el.classList.contains('pad')) return;  // between the buttons of a cluster
    if (el && el.parentNode.hidden) el = null;
    if (el && controlNamed(el) === 'Menu' && controlOf[source] !== el) el = null;
    setControl(source, el);
  }
  function lifted(source) {
    if (following[source]) lastTouch = performance.now();
    delete following[source];
    setControl(source, null);
  }
  // a finger, or the mouse, on a control now (not a click from the keyboard)
  function fingerOnControls() {
    for (var source in following) return true;
    return false;
  }
  function releaseAll() {
    for (var source in controlOf) setControl(source, null);
    following = {};
    releasePads();
  }
  var pointerEvents = typeof window.PointerEvent === 'function';
  function isControl(e) {
    return e.target && e.target.closest && e.target.closest('.control');
  }
  if (pointerEvents) {
    stage.addEventListener('pointerdown', function (e) {
      if (e.pointerType === 'touch' || e.pointerType === 'pen') touched();
      var b = isControl(e);
      if (!b) return;
      // no focus for the button (the canvas keeps the keyboard), no made-up
      // mouse events, and the finger is free to slide onto another button
      e.preventDefault();
      if (b.hasPointerCapture && b.hasPointerCapture(e.pointerId)) b.releasePointerCapture(e.pointerId);
      landed('pointer' + e.pointerId, b);
    });
    window.addEventListener('pointermove', function (e) {
      slid('pointer' + e.pointerId, e.clientX, e.clientY);
    });
    var lift = function (e) { lifted('pointer' + e.pointerId); };
    window.addEventListener('pointerup', lift);
    window.addEventListener('pointercancel', lift);
  } else {
    // without pointer events: touches and the mouse, each by its own events
    var each = function (f) {
      return function (e) {
        for (var i = 0; i < e.changedTouches.length; i++) f(e.changedTouches[i]);
      };
    };
    stage.addEventListener('touchstart', function (e) {
      touched();
      if (!isControl(e)) return;
      e.preventDefault();
      each(function (t) {
        var el = document.elementFromPoint(t.clientX, t.clientY);
        var b = el && el.closest ? el.closest('.control') : null;
        if (b) landed('touch' + t.identifier, b);
      })(e);
    }, {passive: false});
    window.addEventListener('touchmove', each(function (t) {
      slid('touch' + t.identifier, t.clientX, t.clientY);
    }));
    var untouch = each(function (t) { lifted('touch' + t.identifier); });
    window.addEventListener('touchend', untouch);
    window.addEventListener('touchcancel', untouch);
    stage.addEventListener('mousedown', function (e) {
      var b = isControl(e);
      if (!b || e.button !== 0) return;
      e.preventDefault();
      landed('mouse', b);
    });
    window.addEventListener('mousemove', function (e) {
      slid('mouse', e.clientX, e.clientY);
    });
    window.addEventListener('mouseup', function () { lifted('mouse'); });
  }
  // the keyboard or a screen reader pressing a button (a click that no
  // pointer made): a short press, long enough for a pass to see it
  stage.addEventListener('click', function (e) {
    var b = isControl(e);
    if (!b || e.detail !== 0) return;
    var source = 'click' + b.getAttribute('data-control');
    if (controlOf[source]) return;
    setControl(source, b);
    setTimeout(function () { setControl(source, null); }, 100);
  });
  stage.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  // a finger lifted while the page was hidden sends no event
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) releaseAll();
  });
  if (!pointerEvents) {
    note('This browser has no pointer events: fingers are read through its touch events' +
         ('ontouchstart' in window ? '.' : ', and it has none, so only the mouse draws.'));
  }

  // A touch brings the on-screen controls back (and shows them on a screen
  // that did not say it had touch).
  function touched() {
    if (controlsShown()) return;
    touchScreen = true;
    gamepadInUse = false;
    fit();
  }

  // ---- gamepads ---------------------------------------------------------------
  // The standard layout: the d-pad (12 to 15) and the left stick steer, the
  // face buttons by where they sit (0 bottom: X, 2 left: A, 1 right: B, 3
  // top: Y, as on the handheld), 9 (Start) is Menu. Every pad feeds the same
  // controls. Looked at once an animation frame; a button held over many
  // frames is one press, as a key is.
  var PAD_BUTTONS = {Up: [12], Down: [13], Left: [14], Right: [15], X: [0], B: [1], A: [2], Y: [3], Menu: [9]};
  var DEAD_ZONE = 0.5;
  var padHeld = {};    // control -> true while a pad holds it
  var padStale = {};   // control -> true: held through a focus loss, ignored until let go
  var unmapped = {};
  function pressed(b) {
    return !!b && (typeof b === 'object' ? b.pressed : b === 1);
  }
  function pollGamepads() {
    var pads;
    try {
      pads = navigator.getGamepads() || [];
    } catch (e) {
      pads = [];
    }
    var now = {};
    for (var i = 0; i < pads.length; i++) {
      var p = pads[i];
      if (!p || p.connected === false) continue;
      if (p.mapping !== 'standard') {
        if (!unmapped[p.id]) {
          unmapped[p.id] = true;
          note('The gamepad "' + p.id + '" has no standard button layout: it is ignored.');
        }
        continue;
      }
      for (var name in PAD_BUTTONS) {
        if (PAD_BUTTONS[name].some(function (n) { return pressed(p.buttons[n]); })) now[name] = true;
      }
      var x = +p.axes[0] || 0, y = +p.axes[1] || 0;
      if (x < -DEAD_ZONE) now.Left = true;
      if (x > DEAD_ZONE) now.Right = true;
      if (y < -DEAD_ZONE) now.Up = true;
      if (y > DEAD_ZONE) now.Down = true;
    }
    var used = false;
    for (var c in KEYS) {
      // held since before the page lost the focus: pressed only anew
      if (padStale[c] && !now[c]) delete padStale[c];
      var down = !!now[c] && !padStale[c];
      if (down === !!padHeld[c]) continue;
      holdControl('gamepad', c, down);
      if (down) padHeld[c] = true;
      else delete padHeld[c];
      if (down) used = true;
    }
    // (a game played by a pad alone is in play too: install.js)
    if (used) qc.padUsed = true;
    if (used && !gamepadInUse && !controlsInUse()) {
      gamepadInUse = true;
      if (touchScreen) fit();
    }
  }
  // The page hidden or without the focus: no animation frames come, so a
  // button let go meanwhile would never be seen. Every pad control held
  // comes up, and stays up until it is pressed again.
  function releasePads() {
    for (var c in padHeld) {
      holdControl('gamepad', c, false);
      padStale[c] = true;
    }
    padHeld = {};
  }
  // Two players may share the device, one on the glass and one on a pad:
  // the on-screen controls stay while a finger is on them or was a moment
  // ago, so that the picture never grows under a thumb about to tap.
  var IN_USE_MS = 4000;
  function controlsInUse() {
    return fingerOnControls() || performance.now() - lastTouch < IN_USE_MS;
  }
  // Polled only once a pad has come (the browser says so when one is
  // plugged in or first pressed): a page without one does no work a frame.
  if (typeof navigator.getGamepads === 'function' && window.requestAnimationFrame) {
    var polling = false;
    var frame = function () {
      pollGamepads();
      window.requestAnimationFrame(frame);
    };
    window.addEventListener('gamepadconnected', function () {
      if (polling) return;
      polling = true;
      window.requestAnimationFrame(frame);
    });
  } else {
    note('This browser has no gamepad support: play with the ' +
         (touchScreen ? 'on-screen controls' : 'keys') + '.');
  }

  qc.controlsShown = controlsShown;
  qc.releaseAll = releaseAll;
  qc.holdControl = holdControl;
  fit();
})();
