// The page around the program: its messages, its end, and Emscripten's
// settings. Needs screen.js and controls.js (window.qcPage) before it.
(function () {
  'use strict';
  var qc = window.qcPage;
  var fit = qc.fit;
  var canvas = document.getElementById('screen');
  var statusLine = document.getElementById('status');
  var statusText = document.getElementById('status-text');
  var messages = document.getElementById('messages');

  // Everything the game writes goes to the browser's console. Below the
  // picture only what a player needs: a start-up failure or a fault. A page
  // has no joystick, so the line that says so comes at every start and is
  // for the console alone.
  var EXPECTED = /^Couldn't open joystick 0: /;
  function say(text, error) {
    if (error) console.warn(text);
    else console.log(text);
    if (EXPECTED.test(text)) return;
    messages.textContent += text + '\n';
    fit();
  }

  var again = document.getElementById('again');
  var ended = false;
  function end(text) {
    if (ended) return;
    ended = true;
    statusText.textContent = text;
    again.hidden = false;
    statusLine.hidden = false;
    fit();
    again.focus();
  }
  // a passing state in the same line (online play: joining, trying again),
  // without the button; '' clears it. An end stays.
  function line(text) {
    if (ended) return;
    statusText.textContent = text;
    again.hidden = true;
    statusLine.hidden = !text;
    fit();
  }
  again.addEventListener('click', function () {
    window.location.reload();
  });

  if (window.location.protocol === 'file:') {
    end('This page cannot run from a file: WebAssembly loads only from a web server. ' +
        'Serve this folder (see README.txt) and open it from there.');
  }

  // Emscripten's settings for the program; what a test has set before
  // (Module.frameLimit: SDL_Delay in ports/web/sdl/src/timer/emscripten) stays.
  var Module = window.Module || {};
  Module.canvas = canvas;
  Module.print = function (text) { say(text, false); };
  Module.printErr = function (text) { say(text, true); };
  Module.onVideoMode = function () {
    fit();
    canvas.focus();
  };
  Module.onExit = function (status) {
    qc.releaseAll();
    end('The game has ended with exit status ' + status + '.');
  };
  Module.onAbort = function (what) {
    end('The game has stopped: ' + what);
  };
  window.Module = Module;
  window.addEventListener('error', function (e) {
    end('The game has stopped: ' + (e.message || 'a script failed to load'));
  }, true);
  qc.end = end;
  qc.line = line;
  fit();
  canvas.focus();
})();
