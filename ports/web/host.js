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
//   window.qcOnlineState set it to function (words) { ... }: called with
//                        what the program's window title says of player 2
// This file must load before quarryclash.js, which reads Module.arguments.
(function () {
  'use strict';

  // online.js reads the address for host and guest alike (an empty
  // ?relay= is the page's own relay); a ?relay= that is no ws: or wss:
  // address goes to the program as it stands, which refuses it in words
  // the page shows as a guest's page does
  var qc = window.qcPage || {};
  function relayUrl() {
    var url = qc.relayUrl && qc.relayUrl();
    if (url) return url;
    var asked = new URLSearchParams(window.location.search).get('relay');
    if (asked && asked.trim()) return asked;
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

  // (offline the page plays on this device alone: online.js says so)
  if (window.location.hash !== '#host' || qc.hosting === false) return;

  var Module = window.Module = window.Module || {};
  Module.arguments = ['--host', relayUrl()];

  var print = Module.print;
  Module.print = function (text) {
    var room = /^room ([0-9A-Z]{4}-[0-9A-Z]{4})$/.exec(text);
    if (room) {
      var shown = document.getElementById('room-code');
      if (shown) shown.textContent = room[1];
      if (typeof window.qcOnlineRoom === 'function') window.qcOnlineRoom(room[1]);
    }
    if (print) print(text);
  };
  // the program's window title, "Quarry Clash - room CODE - who is in"
  // (" - 12 ms", the round trip, where it has one): on the page beside the code
  Module.onCaption = function (title) {
    var m = /^Quarry Clash - room [0-9A-Z]{4}-[0-9A-Z]{4} - (.+?)(?: - (\d+) ms)?$/.exec(title);
    if (m && typeof window.qcOnlineState === 'function')
      window.qcOnlineState(m[1] + (m[2] ? ', ' + m[2] + ' ms' : ''));
  };
})();
