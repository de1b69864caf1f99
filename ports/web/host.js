// Hosting an online duel from the page: index.html#host starts the game with
// --host and the relay's URL, as the desktop program is started, and shows
// the room's code once the game prints it ("room K7QM-4XPA" on its standard
// output). The game itself does the rest (online/link_web.cpp): player 1 on
// this page, player 2 from the guest once one joins.
//
// For the page's other scripts:
//   qcRelayUrl()         the relay this page uses: ?relay=URL, else its own
//                        origin's /relay (wss: on an https page, ws: on http)
//   qcStartHosting()     loads the page again as index.html#host (keeping
//                        ?relay=): the way to host from a button
//   window.qcOnlineRoom  set it to function (code) { ... }: called once the
//                        room is open, with the code as people read it
//   #room-code           an element with this id, if the page has one, gets
//                        the code as its text
//   window.qcOnlineState called by the program with {text, code, guestIn,
//                        rttMs} whenever the state's words or the round trip
//                        change (online/README.md); unless the page sets its
//                        own, the state goes to the page's line
// The program's "room CODE" line itself goes to the console only.
// This file must load before quarryclash.js, which reads Module.arguments.
(function () {
  'use strict';

  function relayUrl() {
    var asked = new URLSearchParams(window.location.search).get('relay');
    if (asked) return asked;
    return (window.location.protocol === 'https:' ? 'wss:' : 'ws:') + '//' + window.location.host + '/relay';
  }
  window.qcRelayUrl = relayUrl;

  window.qcStartHosting = function () {
    if (window.location.hash === '#host') {
      window.location.reload();
      return;
    }
    window.location.hash = 'host';
    window.location.reload();
  };

  if (window.location.hash !== '#host') return;

  var Module = window.Module = window.Module || {};
  Module.arguments = ['--host', relayUrl()];

  if (typeof window.qcOnlineState !== 'function') {
    window.qcOnlineState = function (state) {
      var qc = window.qcPage;
      if (!qc || !qc.line) return;
      qc.line('Room ' + state.code + ': ' + state.text + (state.rttMs >= 0 ? ', ' + state.rttMs + ' ms' : '') + '.');
    };
  }

  var print = Module.print;
  Module.print = function (text) {
    var room = /^room ([0-9A-Z]{4}-[0-9A-Z]{4})$/.exec(text);
    if (room) {
      var shown = document.getElementById('room-code');
      if (shown) shown.textContent = room[1];
      if (typeof window.qcOnlineRoom === 'function') window.qcOnlineRoom(room[1]);
      console.log(text);
      return;
    }
    if (print) print(text);
  };
})();
