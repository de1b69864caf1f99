// The page's layout: the canvas at a whole scale of device pixels, the
// handheld's controls beside or under it, and the lines below it. The other
// scripts of the page (controls.js, page.js) reach what they share through
// window.qcPage, which this one makes; it runs first.
(function () {
  'use strict';
  var qc = window.qcPage = window.qcPage || {};
  var canvas = document.getElementById('screen');
  var below = document.getElementById('below');
  var stage = document.getElementById('stage');
  var groups = {
    dpad: document.getElementById('dpad'),
    face: document.getElementById('face'),
    menu: document.getElementById('menu')
  };
  // controls.js says whether the on-screen controls are shown
  function controlsShown() {
    return qc.controlsShown ? qc.controlsShown() : false;
  }

  // Where the picture and the controls go: the canvas at the largest whole
  // multiple k of its size in device pixels that fits, with the d-pad left
  // and the face buttons right of it in landscape, both under it in
  // portrait. Buttons are b CSS pixels (44 at least, for thumbs): as large
  // as they can be without making k smaller or leaving the screen. Where even
  // the smallest buttons find no room beside the picture at k = 1 (a small
  // window at one device pixel a CSS pixel), they keep to the screen's edges
  // and cover the picture's sides rather than leave the screen.
  var GAP = 8, MENU_W = 88, MENU_H = 44, B_MIN = 44, B_MAX = 64;

  // The canvas must start on a whole device pixel, and the page's layout
  // places boxes at whole CSS pixels (Chromium keeps lengths in 64ths of
  // one but paints at whole ones, so a third of one, a device pixel at 3x,
  // is lost): its steps are m CSS pixels, the fewest that are whole device
  // pixels too (1.925 gives 40, 0.8375 gives 80). The browser hands the
  // ratio over in single precision (1.925 as 1.9249999523), so "whole"
  // allows for that much error and no more.
  var STEP_MAX = 400;
  function deviceStep(dpr) {
    for (var m = 1; m <= STEP_MAX; m++) {
      if (Math.abs(m * dpr - Math.round(m * dpr)) <= 1e-6 * m * dpr) return m;
    }
    return 1;
  }
  // the multiple of m in [lo, hi] nearest to v; where there is none, the
  // one nearest to v that keeps [0, top]
  function onStep(v, m, lo, hi, top) {
    var n = Math.round(v / m) * m;
    if (lo <= hi) {
      if (n < lo) n = Math.ceil(lo / m) * m;
      if (n > hi) n = Math.floor(hi / m) * m;
      if (n >= lo && n <= hi) return n;
    }
    return Math.max(0, Math.min(Math.floor(top / m) * m, Math.round(v / m) * m));
  }
  function clamp(v, lo, hi) {
    return Math.round(Math.max(lo, Math.min(hi, v)));
  }

  // vh: the height above the lines below the picture; sh: the window's,
  // which a control may reach into (the lines then move down) rather than
  // cover the picture
  function layout(vw, vh, sh, dpr, w, h, controls) {
    var landscape = vw >= vh;
    // the picture's room beside or under controls of b CSS pixels
    function room(b) {
      if (controls && landscape) return [vw - 2 * (3 * b + 2 * GAP), vh];
      if (controls) return [vw, vh - (3 * b + MENU_H + 3 * GAP)];
      return [vw, vh];
    }
    function scale(r) {
      return Math.max(1, Math.floor(Math.min(r[0] * dpr / w, r[1] * dpr / h)));
    }
    var k = scale(room(B_MIN));
    var cw = k * w / dpr, ch = k * h / dpr;
    // buttons of b CSS pixels beside (under) the picture, all on the screen
    function fits(b) {
      var r = room(b);
      return cw <= r[0] && ch <= r[1] && (landscape ? MENU_H + GAP + 3 * b <= vh : 6 * b + 3 * GAP <= vw);
    }
    var b = B_MIN;
    if (controls) {
      while (b < B_MAX && fits(b + 1)) b++;
    }
    var m = deviceStep(dpr);
    var out = {k: k, b: b, landscape: landscape, step: m};
    var cluster = 3 * b;
    if (!controls) {
      out.canvas = [onStep((vw - cw) / 2, m, 0, vw - cw, vw - cw), 0, cw, ch];
    } else if (landscape) {
      var side = cluster + 2 * GAP;
      var left = onStep((vw - cw) / 2, m, side, vw - side - cw, vw - cw);
      var top = onStep((vh - ch) / 2, m, 0, vh - ch, vh - ch);
      out.canvas = [left, top, cw, ch];
      var middle = top + ch / 2;
      var stack = MENU_H + GAP + cluster;
      var rightX = clamp(left + cw + Math.max(GAP, (vw - left - cw - cluster) / 2), 0, vw - GAP - cluster);
      var stackY = clamp(middle - stack / 2, 0, sh - stack);
      out.dpad = [clamp((left - cluster) / 2, GAP, vw - cluster), clamp(middle - cluster / 2, 0, sh - cluster), cluster];
      out.menu = [clamp(rightX + (cluster - MENU_W) / 2, 0, vw - MENU_W), stackY];
      out.face = [rightX, stackY + MENU_H + GAP, cluster];
    } else {
      out.canvas = [onStep((vw - cw) / 2, m, 0, vw - cw, vw - cw), 0, cw, ch];
      var y = clamp(ch + GAP, 0, sh - (cluster + GAP + MENU_H));
      out.dpad = [GAP, y, cluster];
      out.face = [clamp(Math.max(vw - GAP - cluster, 2 * GAP + cluster), 0, vw - cluster), y, cluster];
      out.menu = [clamp((vw - MENU_W) / 2, 0, vw - MENU_W), y + cluster + GAP];
    }
    return out;
  }

  // a cross (d-pad) or a diamond (face buttons) in a square of 3 x 3 cells
  var CELLS = {Up: [1, 0], Left: [0, 1], Right: [2, 1], Down: [1, 2], Y: [1, 0], A: [0, 1], B: [2, 1], X: [1, 2]};
  function place(el, x, y, w, h) {
    el.style.left = x + 'px';
    el.style.top = y + 'px';
    if (w !== undefined) {
      el.style.width = w + 'px';
      el.style.height = h + 'px';
    }
  }
  function fit() {
    var dpr = window.devicePixelRatio || 1;
    var controls = controlsShown();
    var vh = Math.max(0, window.innerHeight - below.offsetHeight);
    var L = layout(window.innerWidth, vh, window.innerHeight, dpr, canvas.width, canvas.height, controls);
    // The canvas is k times its size in CSS pixels, shrunk by the device
    // pixel ratio with a transform: a box of, say, 1280 / 3 CSS pixels would
    // be painted at a whole number of CSS pixels, 1278 or 1281 device pixels.
    place(canvas, L.canvas[0], L.canvas[1], L.k * canvas.width, L.k * canvas.height);
    canvas.style.transformOrigin = '0 0';
    canvas.style.transform = dpr === 1 ? '' : 'scale(' + 1 / dpr + ')';
    if (!controls) {
      // centred by the style itself, so that the picture keeps its place the
      // moment the window changes, before the resize event comes (where CSS
      // has no round(), the place worked out above stays)
      canvas.style.left = 'max(0px, round(down, (100% - ' + L.canvas[2] + 'px) / 2, ' + L.step + 'px))';
    }
    var bottom = L.canvas[1] + L.canvas[3];
    for (var g in groups) groups[g].hidden = !controls;
    // a guest plays player 2, who has no d-pad (online.js)
    if (qc.guest) groups.dpad.hidden = true;
    if (controls) {
      var buttons = stage.querySelectorAll('.control');
      for (var i = 0; i < buttons.length; i++) {
        var c = CELLS[buttons[i].getAttribute('data-control')];
        if (c) place(buttons[i], c[0] * L.b, c[1] * L.b, L.b, L.b);
        else place(buttons[i], 0, 0, MENU_W, MENU_H);
      }
      place(groups.dpad, L.dpad[0], L.dpad[1], L.dpad[2], L.dpad[2]);
      place(groups.face, L.face[0], L.face[1], L.face[2], L.face[2]);
      place(groups.menu, L.menu[0], L.menu[1], MENU_W, MENU_H);
      bottom = Math.max(bottom, L.dpad[1] + L.dpad[2], L.face[1] + L.face[2], L.menu[1] + MENU_H);
    }
    stage.style.height = Math.ceil(Math.max(vh, bottom)) + 'px';
    document.documentElement.classList.add('fitted');
  }
  window.addEventListener('resize', fit);
  // a new device pixel ratio (the page moved to another screen, or zoom)
  // need not resize the window
  function watchRatio() {
    if (!window.matchMedia) return;
    var q = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    var again = function () {
      if (q.removeEventListener) q.removeEventListener('change', again);
      fit();
      watchRatio();
    };
    if (q.addEventListener) q.addEventListener('change', again);
  }
  watchRatio();

  var notes = document.getElementById('notes');
  // one line on the page about what this browser lacks
  function note(text) {
    notes.hidden = false;
    notes.textContent += (notes.textContent ? '\n' : '') + text;
    fit();
  }
  qc.fit = fit;
  qc.note = note;
  qc.layout = layout;
})();
