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

  // The game has begun once its first frame is on the canvas.
  function started() {
    return !!(window.Module && Module.framesPresented);
  }

  // ---- offline ----------------------------------------------------------
  // A page that a worker already serves runs the release in its cache. A new
  // release that has been stored (its worker is waiting) takes over when the
  // page loads, or later while the game has not yet begun: the page then
  // loads again, all of it from the new release. A game in play keeps the
  // files it has and the next load brings the new ones (at the menu's first
  // frames, before anyone has touched it).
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

    var told = false;
    function takeOver(worker, loading) {
      if (!served || switching)
        return;  // a first visit: this page is already the release being stored
      if (started() && !loading) {
        if (!told)
          note('A new release of the game has been stored: it starts with the next load.');
        told = true;
        return;
      }
      switching = true;
      worker.postMessage('take-over');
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
          note('This release could not be stored for playing offline: it plays while online.');
        }
      });
    }

    navigator.serviceWorker.register('sw.js').then(function (registration) {
      registration.addEventListener('updatefound', function () {
        watch(registration.installing);
      });
      if (registration.waiting)
        takeOver(registration.waiting, true);
      watch(registration.installing);
      // The browser looks for a new release itself when the page loads, but
      // may have done so (and failed) before this page was listening: ask
      // again. Offline that fails, as it should: the stored release plays.
      if (served && !registration.installing && !registration.waiting)
        registration.update().catch(function () {});
    }, function (e) {
      note('The game cannot be kept for playing offline (' + (e && e.message || e) + '): it plays while online.');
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
