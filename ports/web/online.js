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
  var roomState = document.getElementById('room-state');
  var share = document.getElementById('room-share');

  // The relay: ?relay=URL (ws: or wss:), else the page's own origin's
  // /relay, wss: beside https; an empty ?relay= is the page's own too.
  // Null for a ?relay= that is neither. host.js asks here as well, so that
  // a host and a guest read one address alike.
  function relayUrl() {
    var given = new URLSearchParams(window.location.search).get('relay');
    if (given === null || given.trim() === '') {
      return (window.location.protocol === 'https:' ? 'wss://' : 'ws://') + window.location.host + '/relay';
    }
    try {
      var u = new URL(given.trim());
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

  // A fragment's text, or null where it is no valid percent-encoding (a
  // link cut short in the middle of a character: %E0%A4%A).
  function decoded(text) {
    try {
      return decodeURIComponent(text);
    } catch (e) {
      return null;
    }
  }
  // What the page does for this address: {mode: 'host'}, {mode: 'join',
  // code: the 8 symbols or null, text: what stood there, unreadable: true
  // where it cannot be decoded}, or {mode: ''}.
  function wanted(hash) {
    if (hash === '#host') return {mode: 'host'};
    var m = /^#join=(.*)$/.exec(hash);
    if (!m) return {mode: ''};
    var text = decoded(m[1]);
    if (text === null) return {mode: 'join', text: m[1], code: null, unreadable: true};
    return {mode: 'join', text: text, code: qc.parseCode(spaceless(text))};
  }
  var UNREADABLE = 'The room code in this link cannot be read: ask the host for its link again.';
  // What was typed or pasted in the field: a code (spaces anywhere, a space
  // for the dash), or a whole join link (the code in its fragment). {code}
  // or {problem: the line to show}.
  var LOOK_ALIKE = /[01OI]/i;
  function spaceless(text) {
    return text.replace(/\s+/g, '');
  }
  function typedCode(typed) {
    var text = typed.trim();
    var link = /#join=([^#\s]*)/.exec(text);
    if (link) {
      var inLink = decoded(link[1]);
      if (inLink !== null && qc.parseCode(spaceless(inLink))) return {code: qc.parseCode(spaceless(inLink))};
      return {problem: UNREADABLE};
    }
    var code = qc.parseCode(spaceless(text));
    if (code) return {code: code};
    if (LOOK_ALIKE.test(text.replace(/[\s-]/g, ''))) {
      return {problem: '"' + text + '" is not a room code: codes have no 0, O, 1 or I (they would be ' +
                       'mistaken for one another), so check the letters and digits again.'};
    }
    return {problem: '"' + text + '" is not a room code: a code is 8 letters and digits, like K7QM-4XPA.'};
  }

  // the page loaded again as host or guest (a new entry: Back returns to
  // this one); the hash alone would not load it again
  var following = false;
  function go(fragment) {
    following = true;
    window.history.pushState(null, '', pageWith(fragment));
    window.location.reload();
  }
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    if (offline()) {
      qc.line(OFFLINE);
      return;
    }
    if (!input.value.trim()) {
      go('host');
      return;
    }
    var got = typedCode(input.value);
    if (!got.code) {
      qc.line(got.problem);
      input.focus();
      return;
    }
    go('join=' + got.code);
  });

  // Share: the system's sheet where there is one, else the clipboard, else
  // the link in the page's line to copy by hand. A sheet the player closed
  // (AbortError) is the player's choice; any other failure of it (no
  // permission, a sheet that cannot open, no user gesture left) falls back.
  function shareLink(link, code) {
    function byHand() {
      qc.line('Send this link to the other player: ' + link);
    }
    function copy() {
      var copied;
      try {
        copied = navigator.clipboard && navigator.clipboard.writeText
          ? navigator.clipboard.writeText(link) : Promise.reject(new Error('no clipboard'));
      } catch (e) {
        copied = Promise.reject(e);
      }
      Promise.resolve(copied).then(function () {
        qc.line('The link to join room ' + qc.showCode(code) + ' is copied.');
      }, byHand);
    }
    if (typeof navigator.share !== 'function') {
      copy();
      return;
    }
    var what = {title: 'Quarry Clash', text: 'Join my duel of Quarry Clash: room ' + qc.showCode(code), url: link};
    var sheet;
    try {
      sheet = Promise.resolve(navigator.share(what));
    } catch (e) {
      sheet = Promise.reject(e);
    }
    sheet.catch(function (e) {
      if (e && e.name === 'AbortError') return;
      copy();
    });
  }

  // The room this page is in: its code (the element named "Room code"),
  // and for a host the link that joins it, Share and who is in.
  function showRoom(code, hosting) {
    roomCode.textContent = qc.showCode(code);
    roomLink.hidden = share.hidden = !hosting;
    form.hidden = true;
    room.hidden = false;
    qc.fit();
  }
  window.qcOnlineRoom = function (text) {
    var code = qc.parseCode(text);
    if (!code) return;
    var link = pageWith('join=' + code);
    roomLink.href = link;
    share.onclick = function () { shareLink(link, code); };
    showRoom(code, true);
  };
  // What the hosting program says of its room, beside its code: whether
  // player 2 is in (and the link's round trip, where the program measures
  // it). Words ("player 2 is here, 12 ms"), or the program's own record of
  // them ({text, rttMs}).
  window.qcOnlineState = function (state) {
    var text = typeof state === 'string' ? state
      : String(state && state.text || '') + (state && state.rttMs >= 0 ? ', ' + state.rttMs + ' ms' : '');
    if (roomState.textContent === text) return;
    roomState.textContent = text;
    qc.fit();
  };

  // ---- the address ----
  // The page follows its address as a load would: a #join= or #host that
  // arrives in an open tab (a link pasted into it), or Back to the plain
  // page, loads it again, after leaving the room it is in with a goodbye
  // (a guest's bye; a host's program quits as Menu quits it). A fragment
  // changed by the page itself (the form) loads it already.
  var now = wanted(window.location.hash);
  var hosting = now.mode === 'host';
  var guestLink = null;
  function same(a, b) {
    return a.mode === b.mode && (a.mode !== 'join' || a.text === b.text);
  }
  var HOST_QUIT_MS = 1500;
  function follow() {
    var next = wanted(window.location.hash);
    if (following || same(next, now)) return;
    // (another fragment on a page in no room: nothing to do)
    if (next.mode === '' && now.mode === '') return;
    following = true;
    if (guestLink) {
      guestLink.leave();
      window.location.reload();
      return;
    }
    if (hosting && window.Module && window.Module.canvasDriver && !qc.ended()) {
      // Control+C, the program's quit: its link says goodbye as it ends
      qc.reloadOnExit = true;
      var d = window.Module.canvasDriver;
      d.hold('address', 306, true);
      d.hold('address', 99, true);
      setTimeout(function () { window.location.reload(); }, HOST_QUIT_MS);
      return;
    }
    window.location.reload();
  }
  window.addEventListener('hashchange', follow);
  window.addEventListener('popstate', follow);

  qc.relayUrl = relayUrl;
  // host.js hosts only when this is true (offline, #host plays on this
  // device alone)
  qc.hosting = hosting && !offline();
  if (hosting) {
    form.hidden = true;
    if (offline()) qc.line(OFFLINE);
  }
  if (now.mode !== 'join') return;
  if (offline()) {
    // the local game, as on a plain load
    qc.line(OFFLINE);
    return;
  }

  // ---- the guest ----
  // No program runs: the inline loader asks for none of its files, the
  // d-pad and A (player 1's) are not shown, and the release's worker sees
  // the game as begun once a picture is shown.
  qc.guest = true;
  form.hidden = true;
  var a = document.querySelector('#face [data-control="A"]');
  if (a) a.hidden = true;
  qc.fit();
  var code = now.code;
  var url = relayUrl();
  if (!code) {
    qc.end(now.unreadable
      ? UNREADABLE
      : '"' + now.text + '" in this link is not a room code: ask the host for its link again.');
    return;
  }
  if (!url) {
    qc.end(qc.relaySays('bad relay'));
    return;
  }
  // (which the browser would refuse to open, as the hosting program does)
  if (window.location.protocol === 'https:' && /^ws:/.test(url)) {
    qc.end(qc.relaySays('insecure', url));
    return;
  }
  if (typeof window.DecompressionStream !== 'function') {
    qc.end('This browser cannot join online play: it cannot inflate the host\'s pictures (no DecompressionStream).');
    return;
  }
  showRoom(code, false);
  var guest = qc.join(code, url, {
    line: qc.line,
    end: function (text) {
      if (text) qc.end(text);
    },
    left: function () {
      if (following) return;
      // Start again then plays on this device
      window.history.replaceState(null, '', pageWith(''));
      qc.end('You have left room ' + qc.showCode(code) + '.');
    }
  });
  guestLink = guest;
  qc.guestLink = guest;
  if (window.Module) {
    Object.defineProperty(window.Module, 'framesPresented', {
      configurable: true,
      get: function () { return guest.pictures(); }
    });
  }
})();
