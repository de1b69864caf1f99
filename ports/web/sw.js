// The page's service worker: it keeps every file of this release in a cache
// of its own, so that after one visit the game loads and plays with no
// network at all. ports/web/worker.py fills in the list of files, each with
// its SHA-256, and the cache's name, made from all of them.
//
// A release is stored whole or not at all, and always as the same set: the
// server is asked for every file (a copy in the browser's HTTP cache is
// taken only where the server says it is still current, which spares a
// first visit loading everything twice) and each must have the hash listed
// here, or the new worker fails to install and the old release (or the
// network) goes on serving. The program's .js and .wasm come from
// one build, and a .js of one release with the .wasm of another would stop
// at its start or, worse, run wrong: which is why nothing is ever fetched
// one by one into the cache. A new worker waits until the page tells it
// that the game has not started yet (ports/web/install.js), so that a page in
// play never has its files changed under it.
'use strict';
const RELEASE = '@QC_CACHE@';
const FILES = @QC_FILES@;

// Several releases may live in folders of one site: each keeps to its own
// scope's caches.
const SCOPE = self.registration.scope;
const CACHE = `${RELEASE} ${SCOPE}`;
const ours = name => name.startsWith('quarryclash-') && name.endsWith(` ${SCOPE}`);
const KEPT = new Set(FILES.map(f => f[0]));

self.addEventListener('install', event => {
    event.waitUntil(caches.open(CACHE).then(cache =>
        cache.addAll(FILES.map(([file, integrity]) => new Request(file, {cache: 'no-cache', integrity})))
    ).catch(error =>
        // leave no half-filled cache behind
        caches.delete(CACHE).then(() => { throw error; })));
});

self.addEventListener('message', event => {
    if (event.data === 'take-over')
        self.skipWaiting();
});

self.addEventListener('activate', event => {
    event.waitUntil(caches.keys().then(names =>
        Promise.all(names.filter(name => ours(name) && name !== CACHE).map(name => caches.delete(name)))
    ).then(() => self.clients.claim()));
});

self.addEventListener('fetch', event => {
    const request = event.request;
    if (request.method !== 'GET' || !request.url.startsWith(SCOPE))
        return;
    let file = new URL(request.url).pathname.slice(new URL(SCOPE).pathname.length);
    if (file === '')
        file = 'index.html';
    if (!KEPT.has(file))
        return;
    // (should the browser have dropped the cache, the network still serves)
    event.respondWith(caches.open(CACHE).then(cache => cache.match(file)).then(r => r || fetch(request)));
});
