// The page's service worker: it keeps every file of this release in a cache
// of its own, so that after one visit the game loads and plays with no
// network at all. ports/web/worker.py fills in the list of files, each with
// its SHA-256, and the cache's name, made from all of them.
//
// A release is stored whole or not at all, and always as the same set: the
// server is asked for every file and each must have the hash listed here,
// or the new worker fails to install and the old release (or the network)
// goes on serving. The program's .js and .wasm come from one build, and a
// .js of one release with the .wasm of another would stop at its start or,
// worse, run wrong: which is why nothing is ever fetched one by one into
// the cache, and why every page is served all its files from the one
// release it started with, even when a newer release takes over while it
// is still loading (another tab let it take over). A new worker waits until
// a page tells it that the game has not started yet (ports/web/install.js),
// so that a page in play never has its files changed under it.
'use strict';
const RELEASE = '@QC_CACHE@';
const FILES = @QC_FILES@;

// Several releases may live in folders of one site: each keeps to its own
// scope's caches.
const SCOPE = self.registration.scope;
const CACHE = `${RELEASE} ${SCOPE}`;
const HASHES = new Map(FILES);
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
async function fetchChecked(file) {
    let reason = '';
    for (const cache of ['no-cache', 'reload']) {
        let response;
        try {
            response = await fetch(new Request(file, {cache}));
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

self.addEventListener('install', event => {
    event.waitUntil(store().catch(async error => {
        await caches.delete(CACHE);
        await tell(error instanceof NotStored ? error.message
            : `the browser's storage refused it: ${error.message || error.name || error}`);
        throw error;
    }));
});

self.addEventListener('message', event => {
    if (event.data === 'take-over')
        self.skipWaiting();
});

// ---- which release a page runs ----------------------------------------------

const pages = new Map();   // client id -> release, as PAGES holds it
const pageKey = id => `${SCOPE}?page=${encodeURIComponent(id)}`;
// A page's record is made as its first file is answered, a moment before
// the browser counts it among the open pages: a record not yet seen open is
// kept that long.
const YOUNG_MS = 60000;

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
            const id = new URL(request.url).searchParams.get('page') || '';
            const r = await record(id);
            if (r && open.has(id) && !r.seen)
                await records.put(request, new Response(JSON.stringify({...r, seen: true})));
            if (r && (open.has(id) || (!r.seen && Date.now() - r.at < YOUNG_MS))) {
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
    }).catch(() => {});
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
    return fetch(new Request(file, {integrity: HASHES.get(file)})).catch(() => Response.error());
}

async function navigate(event, file) {
    // (should the browser have dropped the cache, the page runs from the
    // server, all of it)
    const release = (await caches.match(file, {cacheName: CACHE})) ? CACHE : NETWORK;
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
    if (request.mode === 'navigate')
        event.respondWith(navigate(event, file));
    else
        event.respondWith(releaseOf(event.clientId).then(release => serve(release, file, request)));
    event.waitUntil(tidy());
});
