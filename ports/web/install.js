// The page as an app: the service worker that keeps the release for playing
// offline (sw.js), and the "Full screen" button. Both are extras: a browser
// without either, or one that refuses them, plays the game as before, and a
// line below the canvas says what it lacks.
(function () {
  'use strict';
  var notes = document.getElementById('notes');

  function note(text) {
    notes.textContent += (notes.textContent ? '\n' : '') + text;
    notes.hidden = false;
    // the lines below the canvas have grown: the page fits the canvas again
    window.dispatchEvent(new Event('resize'));
  }

  // Whether the page may load again for a new release now. Never once a
  // player has touched the game (a key, a finger, the mouse, a gamepad); at
  // the page's first look at the worker, otherwise yes: the page has only
  // just loaded, and a room it opens or joins has had no time to be used;
  // later, only while the game has not begun (its first frame not shown)
  // and the page is in no room (hosting, or a guest's), which a load would
  // take it out of.
  var touched = false;
  ['keydown', 'pointerdown', 'touchstart', 'mousedown'].forEach(function (type) {
    window.addEventListener(type, function () { touched = true; }, {capture: true, passive: true});
  });
  function mayLoadAgain(firstLook) {
    var qc = window.qcPage || {};
    if (touched || qc.padUsed) return false;
    if (firstLook) return true;
    return !(window.Module && Module.framesPresented) && !qc.guest && !qc.hosting;
  }

  // ---- offline ----------------------------------------------------------
  // A page that a worker already serves runs the release in its cache. A new
  // release that has been stored (its worker is waiting) takes over when the
  // page loads, or later while the game has not yet begun: the page then
  // loads again, all of it from the new release. A game in play keeps the
  // files it has and the next load brings the new ones (at the menu's first
  // frames, before anyone has touched it): see mayLoadAgain. A later look
  // (the page shown again) finds waiting the very release it has already
  // noted, and must not take it over then as a first look would.
  function offline() {
    if (!('serviceWorker' in navigator)) {
      note(window.isSecureContext
        ? 'This browser cannot keep the game for playing offline (it has no service workers): it plays while online.'
        : 'Playing offline needs the page served over https (or from localhost): it plays while online.');
      return;
    }
    var served = !!navigator.serviceWorker.controller;
    var switching = false;
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (switching)
        window.location.reload();
    });

    var told = {};
    function once(what, text) {
      if (told[what]) return;
      told[what] = true;
      note(text);
    }
    function takeOver(worker, loading) {
      if (!served || switching)
        return;  // a first visit: this page is already the release being stored
      if (!mayLoadAgain(loading === true)) {
        if (noRoom)
          once('stored', 'A new release of the game has been found: it starts with the next load.');
        else
          once('stored', 'A new release of the game has been stored: it starts with the next load.');
        return;
      }
      switching = true;
      worker.postMessage('take-over');
    }

    // Why a worker could not store its release (sw.js says so before it
    // gives up). A new release with no room beside this one is not stored
    // yet: it takes this one's place once no page runs this one, and its
    // worker says so to a page that runs it, until one has shown the note.
    var reason = '';
    var noRoom = false;
    navigator.serviceWorker.addEventListener('message', function (e) {
      if (e.data && typeof e.data.notStored === 'string')
        reason = e.data.notStored;
      if (e.data && e.data.noRoom === true)
        noRoom = true;
      if (e.data && typeof e.data.note === 'string') {
        once('note', e.data.note);
        if (e.source)
          e.source.postMessage('noted');
      }
    });
    if (served)
      navigator.serviceWorker.controller.postMessage('notes');
    function notStored() {
      var why = reason ? ' (' + reason + ')' : '';
      if (served) {
        // the release this page runs is stored, and stays
        once('not stored', 'A new release of the game could not be stored' + why +
             ': this release plays on, offline too.');
      } else {
        once('not stored', 'This release could not be stored for playing offline' + why +
             ': it plays while online.');
      }
    }

    var watched = [];
    function watch(worker) {
      if (!worker || watched.indexOf(worker) >= 0)
        return;
      watched.push(worker);
      var installed = false;
      worker.addEventListener('statechange', function () {
        if (worker.state === 'installed') {
          installed = true;
          takeOver(worker);
        } else if (worker.state === 'redundant' && !installed) {
          // (the worker's message on why comes just before)
          setTimeout(notStored, 100);
        }
      });
    }

    // A new release is looked for by the page itself, when it loads and
    // when it is shown again (an app left open for days): sw.js as the
    // server has it now, past every cache, registered under a name made
    // from its hash. The browser's own look at the worker it has asks the
    // server whether its copy is current, and a plain static server answers
    // by the file's date alone, which a new release may share with the old
    // one (the zip dates every file alike): a new name is never in a cache.
    // Offline the look fails, as it should: the stored release plays.
    function newest() {
      return fetch('sw.js', {cache: 'no-store'}).then(function (r) {
        if (!r.ok) throw new Error('sw.js: ' + r.status);
        return r.arrayBuffer();
      }).then(function (bytes) {
        return crypto.subtle.digest('SHA-256', bytes);
      }).then(function (digest) {
        var hex = Array.prototype.map.call(new Uint8Array(digest), function (b) {
          return (b < 16 ? '0' : '') + b.toString(16);
        }).join('');
        return 'sw.js?release=' + hex.slice(0, 16);
      });
    }
    function current(registration, url) {
      var w = registration && (registration.installing || registration.waiting || registration.active);
      return !!w && w.scriptURL === new URL(url, document.baseURI).href;
    }
    var wired = [];
    function wire(registration, first) {
      if (!registration)
        return registration;
      if (wired.indexOf(registration) < 0) {
        wired.push(registration);
        registration.addEventListener('updatefound', function () {
          watch(registration.installing);
        });
      }
      if (registration.waiting)
        takeOver(registration.waiting, first);
      watch(registration.installing);
      return registration;
    }
    function look(first) {
      return navigator.serviceWorker.getRegistration().then(function (registration) {
        return newest().then(function (url) {
          return current(registration, url) ? registration : navigator.serviceWorker.register(url);
        }, function () {
          // the server has no worker, or cannot be reached: a page that a
          // worker serves plays on; a first visit says why
          return served && registration ? registration : navigator.serviceWorker.register('sw.js');
        });
      }).then(function (registration) {
        return wire(registration, first === true);
      });
    }
    var registered = look(true).catch(function (e) {
      note('The game cannot be kept for playing offline (' + (e && e.message || e) + '): it plays while online.');
    });
    document.addEventListener('visibilitychange', function () {
      if (document.hidden)
        return;
      registered = registered.then(function () { return look(false); }).catch(function () {});
    });
  }

  // ---- full screen --------------------------------------------------------
  // The whole page goes full screen, not the canvas alone, so that the lines
  // below the canvas (and the exit status) stay in view; a phone is turned to
  // landscape where the browser lets a page lock it.
  function fullScreen() {
    var button = document.getElementById('fullscreen');
    var root = document.documentElement;
    if (!root.requestFullscreen || !document.exitFullscreen || document.fullscreenEnabled === false) {
      button.hidden = true;
      note('This browser cannot show the page full screen.');
      return;
    }
    function update() {
      button.setAttribute('aria-pressed', document.fullscreenElement ? 'true' : 'false');
    }
    document.addEventListener('fullscreenchange', update);
    button.addEventListener('click', function () {
      var asked = document.fullscreenElement ? document.exitFullscreen()
        : root.requestFullscreen({navigationUI: 'hide'}).then(function () {
          if (screen.orientation && screen.orientation.lock)
            return screen.orientation.lock('landscape').catch(function () { /* not on this device */ });
        });
      Promise.resolve(asked).catch(function (e) {
        note('The browser refused full screen (' + (e && e.message || e) + ').');
      });
      // the keys go back to the game
      document.getElementById('screen').focus();
    });
    update();
  }

  offline();
  fullScreen();
})();
