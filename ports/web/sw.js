// The page's service worker: it keeps every file of this release in a cache
// of its own, so that after one visit the game loads and plays with no
// network at all. ports/web/worker.py fills in the list of files, each with
// its SHA-256, and the cache's name, made from all of them.
//
// A release is stored whole or not at all, and always as the same set: the
// server is asked for every file and each must have the hash listed here,
// or the new worker fails to install and the old release (or the network)
// goes on serving. (A release that the storage has no room for beside the
// old one installs unstored and waits for the old one's room: see ROOM.)
// The program's .js and .wasm come from one build, and a .js of one
// release with the .wasm of another would stop at its start or, worse, run
// wrong: which is why nothing is ever fetched one by one into
// the cache, and why the page asks for every file it loads under that
// file's hash (index.html; worker.py writes the hashes in), which is
// answered with exactly that file or not at all: a page still loading when
// a newer release takes over (another tab let it) keeps to its own. A new
// worker waits until a page tells it that the game has not started yet
// (ports/web/install.js), so that a page in play never has its files
// changed under it.
'use strict';
const RELEASE = '@QC_CACHE@';
const FILES = @QC_FILES@;

// Several releases may live in folders of one site: each keeps to its own
// scope's caches.
const SCOPE = self.registration.scope;
const CACHE = `${RELEASE} ${SCOPE}`;
const HASHES = new Map(FILES.map(([file, hash]) => [file, hash]));
const NAMED = new Set(FILES.filter(entry => entry[2] === 'named').map(([file]) => file));
// which release each page (client id) runs, kept where a restarted worker
// finds it again: a release's cache name, or NETWORK for a page that got
// its first file from the server
const PAGES = `quarryclash-pages ${SCOPE}`;
const NETWORK = 'network';
const isRelease = name => /^quarryclash-[0-9a-f]{16} /.test(name) && name.endsWith(` ${SCOPE}`);

// ---- storing the release ------------------------------------------------------

class NotStored extends Error {}

const hex = buffer => Array.from(new Uint8Array(buffer), b => b.toString(16).padStart(2, '0')).join('');
const base64 = buffer => btoa(String.fromCharCode(...new Uint8Array(buffer)));

// One file from the server, checked against its hash. A copy in the
// browser's HTTP cache is taken where the server confirms it as current,
// which spares a first visit loading everything twice; but a server that
// judges by file dates alone (a plain static server, a new release with the
// old one's dates) confirms the old release's copy too: that copy fails its
// hash and the file is asked for once more, past the HTTP cache.
// A file that the page asks for under its hash ("named" in FILES) is asked
// for here by the same name: on a first visit the page's own copy is then
// the one in the HTTP cache.
const hexOf = integrity => hex(Uint8Array.from(atob(integrity.slice('sha256-'.length)), c => c.charCodeAt(0)));
async function fetchChecked(file) {
    let reason = '';
    const url = NAMED.has(file) ? `${file}?sha256=${hexOf(HASHES.get(file))}` : file;
    for (const cache of ['no-cache', 'reload']) {
        let response;
        try {
            response = await fetch(new Request(url, {cache}));
        } catch (error) {
            reason = `${file}: ${error.message || error}`;
            continue;
        }
        // (each answer read to its end: the HTTP cache keeps a file locked
        // until then, and the second question would wait for it)
        const body = await response.arrayBuffer().catch(() => null);
        if (!response.ok || !body) {
            reason = `${file}: the server answered ${response.status}`;
            continue;
        }
        if (`sha256-${base64(await crypto.subtle.digest('SHA-256', body))}` === HASHES.get(file))
            return new Response(body, {status: response.status, statusText: response.statusText,
                                       headers: response.headers});
        reason = `${file} is not this release's`;
    }
    throw new NotStored(reason);
}

// every file fetched and checked first, then all put into the cache, which
// is deleted again should any put fail (a full storage)
async function store() {
    const responses = await Promise.all(FILES.map(([file]) => fetchChecked(file)));
    const cache = await caches.open(CACHE);
    try {
        for (let i = 0; i < FILES.length; i++)
            await cache.put(FILES[i][0], responses[i]);
    } catch (error) {
        await caches.delete(CACHE);
        throw error;
    }
}

// the pages that are open say why this release is not stored
async function tell(reason) {
    for (const client of await self.clients.matchAll({type: 'window', includeUncontrolled: true}))
        client.postMessage({notStored: reason});
}

// A storage with room for one release only: the new one cannot be stored
// beside the old one, which the pages open now may still need. It then
// installs unstored and is served from the server, each file checked
// against its hash (never a file of another release), to the pages that
// start on it; once no page runs the old release, that one's cache goes and
// this one is stored in its place (stowLater).
const ROOM = `${SCOPE}?room`;
const NOTE = `${SCOPE}?note`;
const noRoom = error => error && error.name === 'QuotaExceededError';
const otherReleases = async () => (await caches.keys()).filter(name => isRelease(name) && name !== CACHE);

self.addEventListener('install', event => {
    event.waitUntil(store().catch(async error => {
        await caches.delete(CACHE);
        if (noRoom(error) && (await otherReleases()).length) {
            await (await caches.open(PAGES)).put(ROOM, new Response(CACHE));
            for (const client of await self.clients.matchAll({type: 'window', includeUncontrolled: true}))
                client.postMessage({noRoom: true});
            return;
        }
        await tell(error instanceof NotStored ? error.message
            : `the browser's storage refused it: ${error.message || error.name || error}`);
        throw error;
    }));
});

self.addEventListener('message', event => {
    if (event.data === 'take-over')
        self.skipWaiting();
    else if (event.data === 'notes' && event.source)
        event.waitUntil(noteTo([event.source]));
    else if (event.data === 'noted')
        event.waitUntil(caches.open(PAGES).then(pages => pages.delete(NOTE)));
});

// this release waits for the old one's room
async function waitsForRoom() {
    const r = await caches.match(ROOM, {cacheName: PAGES});
    return !!r && (await r.text()) === CACHE;
}

// The note that the new release took the old one's place is given to the
// pages that run it (those open when it is stored, or the next to load)
// until one says it has shown it.
const PLACED = 'There was no room in the browser\'s storage for the new release of the game beside the old one: ' +
               'it has taken the old one\'s place, offline too.';
async function noteTo(clients) {
    if (!clients.length || !(await caches.match(NOTE, {cacheName: PAGES})))
        return;
    for (const client of clients)
        client.postMessage({note: PLACED});
}

// Storing in the old release's place, once its cache has gone; one attempt
// at a time, and again at the next navigation should one fail.
let stowing = null;
function stowLater() {
    stowing = stowing || (async () => {
        if (!(await waitsForRoom()) || (await otherReleases()).length)
            return;
        try {
            await store();
        } catch (error) {
            return;
        }
        const pages = await caches.open(PAGES);
        await pages.put(NOTE, new Response(''));
        await pages.delete(ROOM);
        const open = [];
        for (const client of await self.clients.matchAll({type: 'window'}))
            if (await releaseOf(client.id) === CACHE)
                open.push(client);
        await noteTo(open);
    })().catch(() => {}).then(() => { stowing = null; });
    return stowing;
}

// ---- which release a page runs ----------------------------------------------

const pages = new Map();   // client id -> release, as PAGES holds it
const pageKey = id => `${SCOPE}?page=${encodeURIComponent(id)}`;
// A page's record is made as its first file is answered, a moment before
// the browser counts it among the open pages: a record not yet seen open is
// kept that long.
const YOUNG_MS = 60000;
// A listing of the open pages now and then leaves one out (just after a new
// release has taken over, most of all): a page is taken for gone only once
// it has been missing from every listing for this long.
const GONE_MS = 10000;

async function remember(id, release) {
    if (!id)
        return;
    pages.set(id, release);
    await (await caches.open(PAGES)).put(pageKey(id), new Response(JSON.stringify({release, at: Date.now()})));
}

async function record(id) {
    const r = id && await caches.match(pageKey(id), {cacheName: PAGES});
    return r ? r.json().catch(() => null) : null;
}

async function releaseOf(id) {
    if (!pages.has(id)) {
        const r = await record(id);
        pages.set(id, r ? r.release : CACHE);
    }
    return pages.get(id);
}

// The records of pages that have gone are dropped, and with them the
// releases (of `older`, and those such pages ran) that no open page runs.
// A release cache that no page has run yet (a newer release's, being stored
// or waiting) is never touched here. One at a time.
let tidying = Promise.resolve();
function tidy(older = []) {
    tidying = tidying.then(async () => {
        const open = new Set((await self.clients.matchAll({type: 'all', includeUncontrolled: true})).map(c => c.id));
        const used = new Set([CACHE]), gone = new Set(older);
        const records = await caches.open(PAGES);
        for (const request of await records.keys()) {
            const query = new URL(request.url).searchParams;
            const id = query.get('page') || '';
            // (the worker's own records, not a page's; the mark of a release
            // unnamed goes with its cache)
            if (query.has('unnamed') && !(await caches.has(query.get('unnamed'))))
                await records.delete(request);
            if (!id)
                continue;
            const r = await record(id);
            const now = Date.now();
            let kept = true;
            if (r && open.has(id)) {
                if (!r.seen || r.missing)
                    await records.put(request, new Response(JSON.stringify({...r, seen: true, missing: 0})));
            } else if (r && !r.seen && now - r.at < YOUNG_MS) {
                // not listed yet
            } else if (r && !r.missing) {
                await records.put(request, new Response(JSON.stringify({...r, missing: now})));
            } else {
                kept = !!r && now - r.missing < GONE_MS;
            }
            if (kept) {
                used.add(r.release);
                continue;
            }
            if (r)
                gone.add(r.release);
            pages.delete(id);
            await records.delete(request);
        }
        for (const name of gone)
            if (isRelease(name) && !used.has(name))
                await caches.delete(name);
        // An older release that no record names (records the browser lost,
        // or never made) would be kept for ever: it goes once it has been
        // unnamed for a while. Only the worker in charge judges, and only
        // while no newer release is being stored or waits, whose cache is
        // unnamed too.
        const me = self.serviceWorker;
        const pending = self.registration.installing || self.registration.waiting;
        if (!me || me.state !== 'activated' || pending)
            return;
        for (const name of await otherReleases()) {
            const key = `${SCOPE}?unnamed=${encodeURIComponent(name)}`;
            const since = await records.match(key);
            if (used.has(name)) {
                if (since)
                    await records.delete(key);
            } else if (!since) {
                await records.put(key, new Response(String(Date.now())));
            } else if (Date.now() - Number(await since.text()) >= GONE_MS) {
                await caches.delete(name);
                await records.delete(key);
            }
        }
    }).catch(() => {}).then(stowLater);
    return tidying;
}

self.addEventListener('activate', event => {
    event.waitUntil((async () => {
        // The pages open now were loaded by the release before (or, on a
        // first visit, from the server, which is this release): each keeps
        // its own to its end.
        const older = (await caches.keys()).filter(name => isRelease(name) && name !== CACHE);
        const before = older.length === 1 ? older[0] : CACHE;
        for (const client of await self.clients.matchAll({type: 'all', includeUncontrolled: true}))
            if (!(await record(client.id)))
                await remember(client.id, before);
        await tidy(older);
        await self.clients.claim();
    })());
});

// ---- serving ------------------------------------------------------------------

// A file the page names by its hash (index.html asks for each of its files
// so): that very file, from this release's cache, from another release's of
// this scope, or from the server, checked; else a failed load. Nothing here
// depends on knowing which release the page runs, so a page still loading
// while a newer release takes over gets its own files whatever became of
// its record.
const integrityOf = async response =>
    `sha256-${base64(await crypto.subtle.digest('SHA-256', await response.arrayBuffer()))}`;
const hexToIntegrity = h => `sha256-${btoa(String.fromCharCode(...h.match(/../g).map(b => parseInt(b, 16))))}`;

async function serveNamed(file, integrity, request) {
    for (const name of [CACHE, ...await otherReleases()]) {
        if (name === CACHE && integrity !== HASHES.get(file))
            continue;
        const r = await caches.match(file, {cacheName: name});
        // (this release's cache holds only files checked against HASHES)
        if (r && (name === CACHE || await integrityOf(r.clone()) === integrity))
            return r;
    }
    // (once more past the HTTP cache, which may hold another release's copy)
    return fetch(new Request(request.url, {integrity}))
        .catch(() => fetch(new Request(request.url, {integrity, cache: 'reload'})))
        .catch(() => Response.error());
}

// file of the page's release; where that release is not stored, from the
// server only if the server still has this release's file, else a failed
// load rather than a file of another release
async function serve(release, file, request) {
    if (release === NETWORK)
        return fetch(request);
    const r = await caches.match(file, {cacheName: release});
    if (r)
        return r;
    if (release !== CACHE)
        return Response.error();
    // (once more past the HTTP cache, which may hold another release's copy)
    const integrity = HASHES.get(file);
    return fetch(new Request(file, {integrity})).catch(() => fetch(new Request(file, {integrity, cache: 'reload'})))
        .catch(() => Response.error());
}

async function navigate(event, file) {
    // (should the browser have dropped the cache, the page runs from the
    // server, all of it; a release waiting for the old one's room runs
    // from the server too, but checked file by file as its own)
    const release = (await caches.match(file, {cacheName: CACHE})) || (await waitsForRoom()) ? CACHE : NETWORK;
    await remember(event.resultingClientId, release).catch(() => {});
    return serve(release, file, event.request);
}

self.addEventListener('fetch', event => {
    const request = event.request;
    if (request.method !== 'GET' || !request.url.startsWith(SCOPE))
        return;
    let file = new URL(request.url).pathname.slice(new URL(SCOPE).pathname.length);
    if (file === '')
        file = 'index.html';
    if (!HASHES.has(file))
        return;
    const named = new URL(request.url).searchParams.get('sha256');
    if (request.mode === 'navigate')
        event.respondWith(navigate(event, file));
    else if (named !== null)
        event.respondWith(/^[0-9a-f]{64}$/.test(named)
            ? serveNamed(file, hexToIntegrity(named), request) : Response.error());
    else
        event.respondWith(releaseOf(event.clientId).then(release => serve(release, file, request)));
    event.waitUntil(tidy());
});
