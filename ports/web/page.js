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
  // for the console alone. A hosting program's "room CODE" is shown by the room's own line
  // (online.js), not among the messages.
  var EXPECTED = /^(Couldn't open joystick 0: |room [0-9A-Z]{4}-[0-9A-Z]{4}$)/;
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
  // What the relay said, in the same words on a hosting page (whose program
  // gives the reason on its error output) and a guest's (guest.js): by the
  // refusal's number, or 'unreachable' for a relay that never answered. A
  // browser hears nothing of why a WebSocket was not opened, so a relay
  // that is not there and one that does not let this page's origin in
  // read alike, and the line names both.
  function relaySays(why, url, code) {
    var c = code ? qc.showCode(code) : '';
    switch (why) {
    case 'bad relay': return 'The relay in this link (?relay=) is not a ws: or wss: address.';
    case 'insecure': return 'A page served over https can reach only a wss: relay, not ' + url + '.';
    case 'unreachable': return 'The relay at ' + url + ' cannot be reached, or it does not let this page in: ' +
                               'check the address and the connection, and start again.';
    case 2: return 'The relay speaks another version of online play than this page: load the page again ' +
                   'for the release that matches it.';
    case 3: return 'No room has the code ' + c + ': check the code and try again.';
    case 4: return 'The room ' + c + ' already has its guest.';
    case 5: return 'The relay has no room left for another duel: try again later.';
    case 6: return 'Too many attempts to join from this address: try again later.';
    default:
      return REFUSED[why] ? 'The relay refused this page: ' + REFUSED[why] + '.'
                          : 'The relay refused to let this page in (reason ' + why + ').';
    }
  }
  // the other refusals, in the words the program has for them
  // (online/protocol.cpp's refusal_text), which it gives a hosting page
  var REFUSED = {1: 'the relay did not understand a message', 7: 'a message was too long', 8: 'too many messages',
                 9: 'the room was idle too long', 10: 'that room code belongs to another host',
                 11: 'the relay got no first message in time', 12: 'the host connected again',
                 13: 'the connection is too slow'};
  function refusedNumber(text) {
    for (var n in REFUSED) {
      if (REFUSED[n] === text) return +n;
    }
    return null;
  }
  // the program's own reason (online/protocol.cpp's words) as one of those
  var PROGRAM_SAYS = [
    [/^cannot reach the relay at (\S+)/, 'unreachable'],
    [/^no answer from the relay at (\S+)/, 'unreachable'],
    [/^bad URL '(.*)': it must start with ws:\/\/ or wss:\/\//, 'bad relay'],
    [/^a page served over https can reach only a wss:\/\/ relay, not (\S+)/, 'insecure'],
    [/^the relay refused: the relay speaks another protocol version/, 2],
    [/^the relay refused: the relay has no room left/, 5],
    [/^the relay refused: (.*)$/, refusedNumber]
  ];
  var lastError = '';
  function programSaid(text) {
    var m = /^quarryclash: (.*)$/.exec(text);
    if (m) lastError = m[1];
  }
  function exitLine(status) {
    var ended = 'The game has ended with exit status ' + status + '.';
    if (status !== 4) return ended;
    for (var i = 0; i < PROGRAM_SAYS.length; i++) {
      var m = PROGRAM_SAYS[i][0].exec(lastError);
      var why = m && (typeof PROGRAM_SAYS[i][1] === 'function' ? PROGRAM_SAYS[i][1](m[1]) : PROGRAM_SAYS[i][1]);
      if (why) return relaySays(why, m[1]) + ' ' + ended;
    }
    return ended;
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
  Module.printErr = function (text) {
    programSaid(text);
    say(text, true);
  };
  Module.onVideoMode = function () {
    fit();
    canvas.focus();
  };
  Module.onExit = function (status) {
    qc.releaseAll();
    // (online.js: the address changed while hosting, the program quit)
    if (qc.reloadOnExit) {
      window.location.reload();
      return;
    }
    end(exitLine(status));
  };
  Module.onAbort = function (what) {
    end('The game has stopped: ' + what);
  };
  window.Module = Module;
  window.addEventListener('error', function (e) {
    end('The game has stopped: ' + (e.message || 'a script failed to load'));
  }, true);
  // The focus shown on the canvas once Tab has moved it (index.html): the
  // browser's own rule would ring the canvas from the start, since the page
  // gives it the focus itself.
  var root = document.documentElement;
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Tab') root.classList.add('by-keys');
  }, true);
  document.addEventListener('pointerdown', function () {
    root.classList.remove('by-keys');
  }, true);
  qc.end = end;
  qc.line = line;
  qc.relaySays = relaySays;
  qc.ended = function () { return ended; };
  fit();
  canvas.focus();
})();
