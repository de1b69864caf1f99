// Online play on the page: the "Play online" form (a code joins that room,
// no code hosts one), the room's code with its link and Share once this page
// hosts (host.js calls window.qcOnlineRoom), and the guest for a #join= link,
// which needs none of the program's files. Needs the page's other scripts
// (window.qcPage) and guest.js before it; it runs before the files load.
(function () {
  'use strict';
  var qc = window.qcPage;
  var form = document.getElementById('online');
  var input = document.getElementById('join-code');
  var room = document.getElementById('room');
  var roomCode = document.getElementById('room-code');
  var roomLink = document.getElementById('room-link');
  var share = document.getElementById('room-share');

  // The relay: ?relay=URL (ws: or wss:), else the page's own origin's
  // /relay, wss: beside https. Null for a ?relay= that is neither.
  function relayUrl() {
    var given = new URLSearchParams(window.location.search).get('relay');
    if (given === null) {
      return (window.location.protocol === 'https:' ? 'wss://' : 'ws://') + window.location.host + '/relay';
    }
    try {
      var u = new URL(given);
      return u.protocol === 'ws:' || u.protocol === 'wss:' ? u.href : null;
    } catch (e) {
      return null;
    }
  }
  // this page with another fragment, the query (a ?relay=) kept
  function pageWith(fragment) {
    var u = new URL(window.location.href);
    u.hash = fragment;
    return u.href;
  }
  function offline() {
    return navigator.onLine === false;
  }
  var OFFLINE = 'Online play needs a connection: while offline, this page plays on this device alone.';

  // the page loaded again as host or guest (a new entry: Back returns to
  // this one); the hash alone would not load it again
  function go(fragment) {
    window.history.pushState(null, '', pageWith(fragment));
    window.location.reload();
  }
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    if (offline()) {
      qc.line(OFFLINE);
      return;
    }
    var typed = input.value.trim();
    if (!typed) {
      go('host');
      return;
    }
    var code = qc.parseCode(typed);
    if (!code) {
      qc.line('"' + typed + '" is not a room code: a code is 8 letters and digits, like K7QM-4XPA.');
      input.focus();
      return;
    }
    go('join=' + code);
  });

  // The room this page hosts, as host.js learns it: its code, the link that
  // joins it, and Share (the system's sheet where there is one, else the
  // link copied).
  window.qcOnlineRoom = function (text) {
    var code = qc.parseCode(text);
    if (!code) return;
    var link = pageWith('join=' + code);
    roomCode.textContent = qc.showCode(code);
    roomLink.href = link;
    share.onclick = function () {
      var what = {title: 'Quarry Clash', text: 'Join my duel of Quarry Clash: room ' + qc.showCode(code), url: link};
      if (navigator.share) {
        navigator.share(what).catch(function () { /* the player closed the sheet */ });
        return;
      }
      var copied = navigator.clipboard && navigator.clipboard.writeText
        ? navigator.clipboard.writeText(link) : Promise.reject(new Error('no clipboard'));
      copied.then(function () {
        qc.line('The link to join room ' + qc.showCode(code) + ' is copied.');
      }, function () {
        qc.line('Send this link to the other player: ' + link);
      });
    };
    form.hidden = true;
    room.hidden = false;
    qc.fit();
  };

  var hash = window.location.hash;
  if (hash === '#host') {
    form.hidden = true;
    if (offline()) qc.line(OFFLINE);
  }
  var join = /^#join=(.*)$/.exec(hash);
  if (!join) return;

  // ---- the guest ----
  // No program runs: the inline loader asks for none of its files, the
  // d-pad and A (player 1's) are not shown, and the release's worker sees
  // the game as begun once a picture is shown.
  qc.guest = true;
  form.hidden = true;
  var a = document.querySelector('#face [data-control="A"]');
  if (a) a.hidden = true;
  qc.fit();
  var code = qc.parseCode(decodeURIComponent(join[1]));
  var url = relayUrl();
  if (!code) {
    qc.end('"' + decodeURIComponent(join[1]) + '" in this link is not a room code: ask the host for its link again.');
    return;
  }
  if (!url) {
    qc.end('The relay in this link (?relay=) is not a ws: or wss: address.');
    return;
  }
  if (typeof window.DecompressionStream !== 'function') {
    qc.end('This browser cannot join online play: it cannot inflate the host\'s pictures (no DecompressionStream).');
    return;
  }
  var guest = qc.join(code, url, {
    line: qc.line,
    end: function (text) {
      if (text) qc.end(text);
    },
    left: function () {
      // Start again then plays on this device
      window.history.replaceState(null, '', pageWith(''));
      qc.end('You have left room ' + qc.showCode(code) + '.');
    }
  });
  qc.guestLink = guest;
  if (window.Module) {
    Object.defineProperty(window.Module, 'framesPresented', {
      configurable: true,
      get: function () { return guest.pictures(); }
    });
  }
})();
