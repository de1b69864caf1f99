// "Play anyone" on the page (beside "Play online"): a quick match. The button loads the page again
// as index.html#anyone, which starts the program as `quarryclash --join URL
// any` starts the desktop one: the relay gives it the open room that has
// waited longest, where it plays player 2, or, when none waits, an open room
// of its own, which it hosts until someone else asks. The program says each
// state in a line of its own ("looking for a player", "waiting for a player
// (open room)", then "player 2 is here" as the host or "the host is here" as
// the guest); the status line below the picture shows it. While it looks or waits, the same button, now "Stop looking", loads
// the page again as it was, to play on this device alone: leaving the page
// closes the connection, and the relay forgets the room.
// Loaded after host.js (qcRelayUrl) and before quarryclash.js, which reads
// Module.arguments; page.js (window.qcPage) has run.
(function () {
  'use strict';
  var qc = window.qcPage;
  var form = document.getElementById('online');
  var button = document.getElementById('play-anyone');
  if (!form || !button) return;
  var STATES = ['looking for a player', 'waiting for a player (open room)'];
  var MET = ['player 2 is here', 'the host is here'];

  function go(fragment) {
    var u = new URL(window.location.href);
    u.hash = fragment;
    window.history.pushState(null, '', u.href);
    window.location.reload();
  }

  if (window.location.hash !== '#anyone') {
    button.onclick = function () {
      if (navigator.onLine === false) {
        qc.line('Online play needs a connection: while offline, this page plays on this device alone.');
        return;
      }
      go('anyone');
    };
    return;
  }

  // the button alone stays of the form: a code has nothing to do here
  for (var i = 0; i < form.children.length; i++) {
    if (form.children[i] !== button) form.children[i].hidden = true;
  }
  button.textContent = 'Stop looking';
  button.onclick = function () { go(''); };
  qc.fit();

  var Module = window.Module = window.Module || {};
  Module.arguments = ['--join', window.qcRelayUrl(), 'any'];
  var print = Module.print;
  Module.print = function (text) {
    if (STATES.indexOf(text) >= 0 || MET.indexOf(text) >= 0) {
      qc.line(text.charAt(0).toUpperCase() + text.slice(1) + '.');
      // once met, there is nothing to stop: the game's own ways out end it
      button.hidden = MET.indexOf(text) >= 0;
      qc.fit();
    }
    if (print) print(text);
  };
})();
