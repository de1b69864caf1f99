// The page as an installed app: playing offline, a new release, the
// manifest, and a browser that lacks or refuses what the app asks for.
//   offline          after one visit the page loads and plays with the
//                    network gone (the first frame as it was online), and
//                    the cache holds every file of the release, as released
//   installable      Chromium reports no installability errors; the
//                    manifest's icons are PNGs of the sizes it declares
//   new_release      a second release served in place of the first: a mixed
//                    one (its worker with the first's .wasm) is refused and
//                    the first plays on, the whole one replaces every file
//                    and the old cache goes
//   broken_worker    a worker that cannot start or cannot store the release
//                    leaves the page playing online, and saying so
//   same_dates       a new release with the old one's file dates, on
//                    Python's static server, is found and taken all the same
//   two_tabs         a tab still loading when another lets a new release
//                    take over runs one release whole, even once the
//                    worker has forgotten which release each tab runs
//   failed_update    a new release that cannot be fetched whole: the stored
//                    one plays on, and the page says so once
//   full_storage     a new release with no room beside the old one: it
//                    arrives whole once no tab runs the old one, and no tab
//                    runs a mix
//   missing_features a browser without service workers or the Fullscreen
//                    API, one that refuses full screen, and the "Full screen"
//                    button where it works
//
//   node offline.js WAY     (WEB_PYTHON, WEB_WORKER_TOOL, WEB_WORKER_TEMPLATE:
//                            ports/web/worker.py, to make a second release)
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const rig = require('./rig');
const {releaseFiles, secondRelease, serveInPlace} = require('./releases');

const way = process.argv[2];

const sha = bytes => crypto.createHash('sha256').update(bytes).digest('hex');

// f(), or false while the page is between two loads (it loads itself again
// when a new release takes over)
async function quietly(f) {
    try {
        return await f();
    } catch (e) {
        return false;
    }
}

async function playing(game, what) {
    await game.waitFor(`${what}: the game's frames`, 20, () => quietly(async () => (await game.framesPresented()) > 2));
    const s = await game.status();
    if (s.ended)
        rig.fail(`${what}: the game ended: "${s.status}"`);
}

// Chromium looks for a new release's worker in its own time: seconds after a
// load, and on a busy machine a minute or more. A player's later visits ask
// again; here test(), while false, asks every few seconds as such a visit
// would (without waiting for the answer: the page's own listeners see it).
function askingAgain(game, test) {
    let asked = Date.now();
    return async () => {
        if (await test())
            return true;
        if (Date.now() - asked > 3000) {
            asked = Date.now();
            await quietly(() => game.page.evaluate(() => {
                navigator.serviceWorker.getRegistration().then(r => r && r.update()).catch(() => {});
            }));
        }
        return false;
    };
}

async function notes(page) {
    return page.$eval('#notes', p => p.hidden ? '' : p.textContent);
}

// The releases' caches of the page's origin: name -> the files in it (not
// the worker's own record of which release each open page runs)
async function caches(page) {
    return page.evaluate(async () => {
        const out = {};
        for (const name of await caches.keys()) {
            if (name.startsWith('quarryclash-pages '))
                continue;
            const c = await caches.open(name);
            out[name] = (await c.keys()).map(r => new URL(r.url).pathname.slice(1)).sort();
        }
        return out;
    });
}

async function controlled(game) {
    await game.waitFor('the service worker to serve the page', 20,
                       () => game.page.evaluate(() => !!navigator.serviceWorker.controller));
}

// The hash of every file as the page gets it now (through its worker)
async function served(page, files) {
    return page.evaluate(async files => {
        const out = {};
        for (const f of files) {
            const r = await fetch(f);
            const d = await crypto.subtle.digest('SHA-256', await r.arrayBuffer());
            out[f] = r.ok ? Array.from(new Uint8Array(d), b => b.toString(16).padStart(2, '0')).join('') : r.status;
        }
        return out;
    }, files);
}

// The width and height a PNG's header gives.
function pngSize(bytes) {
    if (bytes.length < 24 || bytes.toString('latin1', 1, 4) !== 'PNG' || bytes.toString('latin1', 12, 16) !== 'IHDR')
        return null;
    return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

// 'first' or 'second': the release of the page's index.html
async function pageIs(game) {
    return game.page.evaluate(() => document.lastChild.nodeType === Node.COMMENT_NODE &&
                                    document.lastChild.data.trim() === 'second release' ? 'second' : 'first');
}

// The page runs release `which` ('first', 'second'): its index.html, and
// every file as its worker gives it to the page now.
async function runs(game, which, what) {
    if (await pageIs(game) !== which)
        rig.fail(`${what}: the page is not the ${which} release's index.html`);
    const dir = path.join(rig.outDir(), which);
    const files = releaseFiles(dir);
    const got = await served(game.page, files);
    for (const f of files)
        if (got[f] !== sha(fs.readFileSync(path.join(dir, f))))
            rig.fail(`${what}: ${f} is not the ${which} release's`);
}

// The page's own files (those index.html loads, each under the name it asks
// for it by: its hash where the page names one) are release `which`'s, as
// the worker gives them to the page now.
async function loadsOwn(game, which, what) {
    const got = await game.page.evaluate(async () => {
        const list = document.querySelector('meta[name="quarryclash-files"]');
        const named = list ? list.content.split(/\s+/).map(t => t.split('='))
            : ['install.js', 'quarryclash.data.js', 'quarryclash.js', 'quarryclash.wasm', 'quarryclash.data'].map(f => [f]);
        const out = {};
        for (const [f, h] of named) {
            const r = await fetch(h ? `${f}?sha256=${h}` : f);
            const d = await crypto.subtle.digest('SHA-256', await r.arrayBuffer());
            out[f] = r.ok ? Array.from(new Uint8Array(d), b => b.toString(16).padStart(2, '0')).join('') : r.status;
        }
        return out;
    });
    const dir = path.join(rig.outDir(), which);
    if (!got['quarryclash.wasm'] || Object.keys(got).length < 5)
        rig.fail(`${what}: the page loads ${JSON.stringify(Object.keys(got))}`);
    for (const f of Object.keys(got))
        if (got[f] !== sha(fs.readFileSync(path.join(dir, f))))
            rig.fail(`${what}: ${f} is not the ${which} release's`);
}

// The page loaded again until the new release (folder `dir`) has replaced
// the old one's cache; the new cache's name.
async function takesOver(game, old, dir) {
    let names = [];
    const files = JSON.stringify(releaseFiles(dir));
    const done = async () => {
        const now = await caches(game.page);
        names = Object.keys(now);
        return names.length === 1 && names[0] !== old && JSON.stringify(now[names[0]]) === files;
    };
    // (each load looks for the release again, as a player's later visits
    // would). A load is cut short only once the page says the new release
    // starts with the next load: a page that finds it stored takes it over
    // itself, and a reload at that moment would cut it off.
    for (let load = 0; load < 8 && !await quietly(done); load++) {
        await game.page.reload();
        await game.waitFor('the new release to be stored', 20, askingAgain(game, () => quietly(async () =>
            (await done()) || /has been stored: it starts with the next load/.test(await notes(game.page)))))
            .catch(e => rig.log(`load ${load + 1}: ${e.message}; the page is loaded again`));
    }
    if (names.length !== 1 || names[0] === old)
        rig.fail(`the caches are ${JSON.stringify(names)}: the old release "${old}" was not replaced`);
    await playing(game, 'the new release');
    const kept = (await caches(game.page))[names[0]];
    if (JSON.stringify(kept) !== JSON.stringify(releaseFiles(dir)))
        rig.fail(`the new cache holds ${JSON.stringify(kept)}`);
    return names[0];
}

const WAYS = {
    async offline(browser, site, url) {
        const game = await rig.open(browser, url, {frameLimit: 1});
        await game.waitFor('the first frame', 20, async () => (await game.framesPresented()) >= 1);
        const first = await game.frame();
        await controlled(game);
        const files = releaseFiles(site);
        const kept = await caches(game.page);
        const names = Object.keys(kept);
        if (names.length !== 1 || JSON.stringify(kept[names[0]]) !== JSON.stringify(files))
            rig.fail(`the caches hold ${JSON.stringify(kept)}, not the release's ${files.length} files`);
        rig.log(`cache "${names[0]}": all ${files.length} files`);

        await game.page.setOfflineMode(true);
        rig.cutNetwork(url);
        await game.page.reload();
        await game.waitFor('the first frame offline', 20, async () => (await game.framesPresented()) >= 1);
        const d = rig.differences(await game.frame(), first);
        if (d.n)
            rig.fail(`the first frame offline is not the one online: ${d.text}`);
        const got = await served(game.page, files);
        for (const f of files)
            if (got[f] !== sha(fs.readFileSync(path.join(site, f))))
                rig.fail(`offline, ${f} comes back as ${got[f]}, not as released`);
        await game.page.evaluate(() => { delete Module.frameLimit; });
        await playing(game, 'offline');
        if (await notes(game.page))
            rig.fail(`the page notes "${await notes(game.page)}"`);
        rig.log('offline: the first frame as online, every file as released, the game plays');
    },

    async installable(browser, site, url) {
        const game = await rig.open(browser, url);
        await playing(game, 'online');
        await controlled(game);
        const cdp = await game.page.target().createCDPSession();
        const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
        if (installabilityErrors.length)
            rig.fail(`installability errors: ${JSON.stringify(installabilityErrors)}`);
        const m = await cdp.send('Page.getAppManifest');
        if (m.errors.length)
            rig.fail(`the manifest's errors: ${JSON.stringify(m.errors)}`);
        const manifest = JSON.parse(m.data);
        for (const [key, want] of Object.entries({name: 'Quarry Clash', short_name: 'Quarry Clash', start_url: './',
                                                  display: 'fullscreen', orientation: 'landscape'}))
            if (manifest[key] !== want)
                rig.fail(`the manifest's ${key} is ${JSON.stringify(manifest[key])}, not "${want}"`);
        const purposes = {};
        for (const icon of manifest.icons) {
            const size = pngSize(fs.readFileSync(path.join(site, icon.src)));
            if (size !== icon.sizes)
                rig.fail(`${icon.src} is ${size}, the manifest says ${icon.sizes}`);
            purposes[`${icon.purpose} ${icon.sizes}`] = true;
        }
        for (const want of ['any 192x192', 'any 512x512', 'maskable 512x512'])
            if (!purposes[want])
                rig.fail(`no ${want} icon in the manifest`);
        rig.log(`installable: no errors; icons ${Object.keys(purposes).join(', ')}`);
    },

    async new_release(browser, site, url) {
        const second = secondRelease(site, path.join(rig.outDir(), 'second'));
        const game = await rig.open(browser, url);
        await playing(game, 'the first release');
        await controlled(game);
        const [old] = Object.keys(await caches(game.page));

        // a release whose worker asks for another .wasm than the one served:
        // refused, the first release stays and plays
        serveInPlace(second, site, ['quarryclash.wasm']);
        await game.page.reload();
        // (Chromium may take seconds, on a busy machine many, before it looks
        // for a new worker)
        await game.waitFor('the mixed release to be refused', 90,
                           askingAgain(game, async () => /could not be stored/.test(await notes(game.page))));
        await playing(game, 'after the mixed release');
        if (JSON.stringify(Object.keys(await caches(game.page))) !== JSON.stringify([old]))
            rig.fail(`after the mixed release the caches are ${Object.keys(await caches(game.page))}`);
        rig.log('a .wasm of another release: not stored, the first release plays on');

        // the whole second release; the page takes it at its next load before
        // the game starts (this one, or the one after if the game was quicker)
        serveInPlace(second, site);
        const name = await takesOver(game, old, second);
        // with the network gone, every file must be the second release's
        await game.page.setOfflineMode(true);
        rig.cutNetwork(url);
        await game.page.reload();
        await playing(game, 'the second release offline');
        await runs(game, 'second', 'offline');
        rig.log(`the second release in "${name}": all its files, the old cache gone`);
    },

    // a new release with the same file dates as the old (the zip dates every
    // file alike) on Python's own server, which then answers every question
    // of the browser's whether its copy of a file is current with yes
    async same_dates(browser, site) {
        const second = secondRelease(site, path.join(rig.outDir(), 'second'));
        const date = new Date('2026-01-01T00:00:00Z');
        const dated = () => {
            for (const f of releaseFiles(site).concat(['sw.js']))
                fs.utimesSync(path.join(site, f), date, date);
        };
        dated();
        const python = await rig.servePython(site);
        const game = await rig.open(browser, python.url);
        await playing(game, 'the first release');
        await controlled(game);
        const [old] = Object.keys(await caches(game.page));
        serveInPlace(second, site);
        dated();
        const name = await takesOver(game, old, second);
        await runs(game, 'second', 'online');
        const answers = python.requests.filter(r => /GET \/sw\.js/.test(r)).map(r => / (\d{3}) /.exec(r)[1]);
        rig.log(`the second release, of the same file dates, in "${name}" (the server's answers to sw.js: ${answers})`);
    },

    // Tab 0 plays the first release with the second waiting; tab A starts
    // loading and is held by the debugger at the first line of quarryclash.js
    // (a slow phone); tab B then loads and lets the second take over, and
    // the worker's records of which page runs what are lost. Tab A must run
    // one release whole (the .wasm it compiles is seen by wrapping
    // WebAssembly.instantiateStreaming, which only looks at the bytes), and
    // the first release's cache goes once no tab runs it.
    async two_tabs(browser, site, url) {
        const second = secondRelease(site, path.join(rig.outDir(), 'second'));
        const tab0 = await rig.open(browser, url);
        await playing(tab0, 'tab 0');
        await controlled(tab0);
        const [old] = Object.keys(await caches(tab0.page));
        serveInPlace(second, site);
        // the page looks for a new release again when it is shown again
        // (another tab to the front and back)
        const front = await browser.newPage();
        await front.bringToFront();
        await tab0.page.bringToFront();
        await front.close();
        await tab0.waitFor('the second release to wait', 90, askingAgain(tab0, () => quietly(() =>
            tab0.page.evaluate(async () => !!(await navigator.serviceWorker.getRegistration()).waiting))));
        rig.log('tab 0 plays the first release, the second waits');

        const a = await browser.newPage();
        await a.setViewport({width: 800, height: 600});
        await a.evaluateOnNewDocument(() => {
            const instantiate = WebAssembly.instantiateStreaming;
            WebAssembly.instantiateStreaming = async (source, imports) => {
                const response = await source;
                response.clone().arrayBuffer().then(b => {
                    const end = new TextDecoder('latin1').decode(new Uint8Array(b).subarray(-64));
                    window.wasmRelease = end.includes('second release') ? 'second' : 'first';
                });
                return instantiate.call(WebAssembly, response, imports);
            };
        });
        const debug = await a.target().createCDPSession();
        await debug.send('Debugger.enable');
        const {breakpointId} = await debug.send('Debugger.setBreakpointByUrl', {urlRegex: 'quarryclash\\.js(\\?|$)',
                                                                             lineNumber: 0});
        const paused = new Promise(resolve => debug.once('Debugger.paused', resolve));
        a.goto(url).catch(() => {});
        await paused;
        rig.log('tab A held at the first line of quarryclash.js');

        // Tab B lets the second take over. (Tab A's own install.js may have
        // done so before it was held: then a tab B loaded while the second
        // was activating runs the first, whole, and its next load the second.)
        const b = await rig.open(browser, url);
        for (let load = 1; ; load++) {
            const second = await b.waitFor('the second release to take over', 20, () => quietly(async () =>
                await pageIs(b) === 'second' && (await b.framesPresented()) > 2)).then(() => true, () => false);
            if (second)
                break;
            if (load === 3)
                rig.fail(`tab B runs the ${await quietly(() => pageIs(b))} release after ${load} loads, the workers ` +
                         `${await quietly(() => b.page.evaluate(async () => {
                             const r = await navigator.serviceWorker.getRegistration();
                             const u = w => w && `${w.scriptURL} ${w.state}`;
                             return JSON.stringify([u(r.active), u(r.waiting), u(r.installing)]);
                         }))}`);
            await b.page.reload();
        }
        await runs(b, 'second', 'tab B');

        // What the worker remembers of which release each page runs is
        // lost, as when one listing of the open pages left tab A out and the
        // worker was stopped since: tab A must be given its own release's
        // files all the same.
        await b.page.evaluate(async () => {
            for (const name of await caches.keys()) {
                if (!name.startsWith('quarryclash-pages '))
                    continue;
                const c = await caches.open(name);
                for (const r of await c.keys())
                    if (new URL(r.url).searchParams.has('page'))
                        await c.delete(r);
            }
        });
        const sw = await b.page.target().createCDPSession();
        await sw.send('ServiceWorker.enable');
        await sw.send('ServiceWorker.stopAllWorkers');
        rig.log('tab B runs the second release; the worker stopped, its records of the pages gone');
        await debug.send('Debugger.removeBreakpoint', {breakpointId});
        await debug.send('Debugger.resume');
        const tabA = rig.game(a);
        await playing(tabA, 'tab A');
        await tabA.waitFor('tab A\'s .wasm', 20, () => a.evaluate(() => !!window.wasmRelease));
        const release = await pageIs(tabA);
        const wasm = await a.evaluate(() => window.wasmRelease);
        if (wasm !== release)
            rig.fail(`tab A runs the ${release} release's page with the ${wasm} release's .wasm`);
        // (what the page asks for by name alone, the licences say, comes
        // from the release now current once the records are lost: the page
        // never loads those itself)
        await loadsOwn(tabA, release, 'tab A');
        rig.log(`tab A runs the ${release} release whole, .wasm included`);

        // the first release goes once no tab runs it
        await a.close();
        await tab0.page.close();
        await b.waitFor('the first release\'s cache to go', 30, () => quietly(async () => {
            await b.page.reload();
            await playing(b, 'tab B again');
            return JSON.stringify(Object.keys(await caches(b.page))) !== JSON.stringify([old]) &&
                Object.keys(await caches(b.page)).length === 1;
        }));
        rig.log('with tabs 0 and A closed the first release\'s cache is gone');
    },

    // the second release's .wasm answers 500: the first plays on, and the
    // page says once, and rightly, what failed
    async failed_update(browser, site, url) {
        const second = secondRelease(site, path.join(rig.outDir(), 'second'));
        const game = await rig.open(browser, url);
        await playing(game, 'the first release');
        await controlled(game);
        const [old] = Object.keys(await caches(game.page));
        serveInPlace(second, site);
        rig.failFile(url, '/quarryclash.wasm', 500);
        await game.page.reload();
        await game.waitFor('the failed update noted', 90,
                           askingAgain(game, async () => /could not be stored/.test(await notes(game.page))));
        // more attempts, as later visits would make: still one note
        const until = Date.now() + 8000;
        await game.waitFor('more attempts', 20, askingAgain(game, async () => Date.now() > until));
        const n = await notes(game.page);
        const want = 'A new release of the game could not be stored (quarryclash.wasm: the server answered 500): ' +
                     'this release plays on, offline too.';
        if (n !== want)
            rig.fail(`the page notes "${n}", not "${want}"`);
        await playing(game, 'after the failed update');
        if (JSON.stringify(Object.keys(await caches(game.page))) !== JSON.stringify([old]))
            rig.fail(`after the failed update the caches are ${Object.keys(await caches(game.page))}`);
        await game.page.setOfflineMode(true);
        rig.cutNetwork(url);
        await game.page.reload();
        await playing(game, 'the first release offline');
        await runs(game, 'first', 'offline');
        rig.log(`"${n}"; the first release plays on, offline too`);
    },

    // Storage with room for one release only. Chromium's own quota cannot be
    // made that small reliably here (the DevTools protocol's
    // Storage.overrideQuotaForOrigin took effect only now and then), so the
    // test's server stands in for it: it serves sw.js with a few lines in
    // front that wrap the worker's Cache.prototype.put and addAll, and
    // these reject with a real QuotaExceededError DOMException, as a full
    // storage does, once the bytes in all of the origin's caches and the
    // new response's would pass a limit just above one release (a quarter
    // more than the first release's files: room for one release, never for
    // two). The worker itself is the release's, unchanged after those lines.
    // One tab, then two, play the first release; the second is served: the
    // tab that loads again must come to run the second whole (its .wasm
    // included) while the other runs the first whole; once no tab runs the
    // first (the other closed), the second takes its place in the storage,
    // plays offline, and the page says so once. No tab, at any load, runs a
    // mix.
    async full_storage(browser, site, url) {
        const second = secondRelease(site, path.join(rig.outDir(), 'second'));
        const bytes = dir => releaseFiles(dir).reduce((n, f) => n + fs.statSync(path.join(dir, f)).size, 0);
        const limit = Math.round(bytes(site) * 1.25);
        if (bytes(second) + bytes(site) <= limit)
            rig.fail('the limit leaves room for two releases');
        rig.prependTo(url, '/sw.js', `(() => {
    const LIMIT = ${limit};
    const size = async response => response ? (await response.clone().arrayBuffer()).byteLength : 0;
    async function stored() {
        let n = 0;
        for (const name of await caches.keys()) {
            const cache = await caches.open(name);
            for (const request of await cache.keys())
                n += await size(await cache.match(request));
        }
        return n;
    }
    const full = () => new DOMException("the test's storage of " + LIMIT + " bytes is full", "QuotaExceededError");
    const put = Cache.prototype.put;
    Cache.prototype.put = async function (request, response) {
        if ((await stored()) + (await size(response)) > LIMIT)
            throw full();
        return put.call(this, request, response);
    };
    Cache.prototype.addAll = async function (requests) {
        for (const request of requests)
            await this.add(request);
    };
    Cache.prototype.add = async function (request) {
        const response = await fetch(request);
        if (!response.ok)
            throw new TypeError('not ok');
        return this.put(request, response);
    };
})();
`);
        // each load notes which release's .wasm it compiles (the wrapper only
        // looks at the bytes)
        const wasmSeen = () => {
            const instantiate = WebAssembly.instantiateStreaming;
            WebAssembly.instantiateStreaming = async (source, imports) => {
                const response = await source;
                response.clone().arrayBuffer().then(b => {
                    const end = new TextDecoder('latin1').decode(new Uint8Array(b).subarray(-64));
                    window.wasmRelease = end.includes('second release') ? 'second' : 'first';
                });
                return instantiate.call(WebAssembly, response, imports);
            };
        };
        // The page's whole release (its index.html, its .wasm, every file as
        // its worker gives it), read in one go from one document (the page
        // may load itself again meanwhile, when the new release takes
        // over); fails on a mix.
        const files = releaseFiles(site);
        const look = game => game.page.evaluate(async files => {
            if (!window.wasmRelease || !(window.Module && Module.framesPresented > 2))
                return null;
            const page = document.lastChild.nodeType === Node.COMMENT_NODE &&
                         document.lastChild.data.trim() === 'second release' ? 'second' : 'first';
            const hashes = {};
            for (const f of files) {
                const r = await fetch(f);
                const d = await crypto.subtle.digest('SHA-256', await r.arrayBuffer());
                hashes[f] = r.ok ? Array.from(new Uint8Array(d), b => b.toString(16).padStart(2, '0')).join('') : r.status;
            }
            return {page, wasm: window.wasmRelease, hashes, ended: !!document.querySelector('#status:not([hidden])')};
        }, files);
        const whole = async (game, what) => {
            let seen = null;
            await game.waitFor(`${what}: the game's frames and its .wasm`, 30, async () => {
                seen = await look(game).catch(() => null);
                return !!seen;
            });
            if (seen.ended)
                rig.fail(`${what}: the game ended`);
            if (seen.wasm !== seen.page)
                rig.fail(`${what}: the ${seen.page} release's page runs the ${seen.wasm} release's .wasm`);
            const dir = path.join(rig.outDir(), seen.page);
            for (const f of files)
                if (seen.hashes[f] !== sha(fs.readFileSync(path.join(dir, f))))
                    rig.fail(`${what}: the ${seen.page} release's page is given a ${f} that is not its own`);
            return seen.page;
        };
        const placed = 'There was no room in the browser\'s storage for the new release of the game beside the old one: ' +
                       'it has taken the old one\'s place, offline too.';

        // one tab alone, then two
        for (const tabs of [1, 2]) {
            fs.cpSync(path.join(rig.outDir(), 'first'), site, {recursive: true});
            const context = await browser.createBrowserContext();
            const a = tabs > 1 ? await rig.open(context, url, {before: wasmSeen}) : null;
            const b = await rig.open(context, url, {before: wasmSeen});
            if (await whole(b, 'tab B') !== 'first')
                rig.fail('tab B does not start on the first release');
            await controlled(b);
            const [old] = Object.keys(await caches(b.page));
            if (a && await whole(a, 'tab A') !== 'first')
                rig.fail('tab A does not start on the first release');
            serveInPlace(second, site);

            // tab B loads again (as a player's later visits would) until it
            // runs the second release; tab A plays the first on
            let loads = 0;
            for (; loads < 8; loads++) {
                await b.page.reload();
                await b.waitFor('the second release', 20, askingAgain(b, () => quietly(async () =>
                    await pageIs(b) === 'second'))).catch(e =>
                    rig.log(`load ${loads + 1}: ${e.message}; the page is loaded again`));
                if (await whole(b, `tab B, load ${loads + 1}`) === 'second')
                    break;
            }
            if (await pageIs(b) !== 'second')
                rig.fail(`tab B still runs the first release after ${loads} loads; notes "${await notes(b.page)}"; ` +
                         `the workers ${await b.page.evaluate(async () => {
                             const r = await navigator.serviceWorker.getRegistration();
                             const u = w => w && `${w.scriptURL} ${w.state}`;
                             return JSON.stringify([u(r.active), u(r.waiting), u(r.installing),
                                                    u(navigator.serviceWorker.controller), await caches.keys()]);
                         })}`);
            rig.log(`${tabs} tab(s): tab B runs the second release whole after ${loads + 1} loads`);
            if (a) {
                if (await whole(a, 'tab A, the second release out') !== 'first')
                    rig.fail('tab A has left the first release');
                if (!(old in await caches(a.page)))
                    rig.fail('the first release\'s cache went while tab A runs it');
                rig.log('tab A runs the first release whole, still stored');
                // tab A closed: the second release takes the first one's place
                await a.page.close();
            }

            // stored in the first one's place (tab B loaded again now and
            // then, as a player would), and the page says so
            const want = JSON.stringify(releaseFiles(second));
            const stored = async () => {
                const now = await caches(b.page);
                const names = Object.keys(now);
                return names.length === 1 && names[0] !== old && JSON.stringify(now[names[0]]) === want;
            };
            const until = Date.now() + 60000;
            for (let last = Date.now(); !await quietly(stored); await rig.sleep(200)) {
                if (Date.now() > until)
                    rig.fail(`the second release not stored in the first one's place: caches ` +
                             `${JSON.stringify(await quietly(() => caches(b.page)))}`);
                if (Date.now() - last > 5000) {
                    last = Date.now();
                    await b.page.reload();
                    if (await whole(b, 'tab B, the first release out of use') !== 'second')
                        rig.fail('tab B is back on the first release');
                }
            }
            await b.waitFor('the note', 20, async () => (await notes(b.page)).includes(placed)).catch(async () => {
                // (the note went to a load that was leaving: the next one has it)
                await b.page.reload();
                await b.waitFor('the note at the next load', 20, async () => (await notes(b.page)).includes(placed));
            });
            if (await whole(b, 'tab B, stored') !== 'second')
                rig.fail('tab B is back on the first release');
            const n = await notes(b.page);
            if (n.split(placed).length !== 2 || /could not be stored/.test(n))
                rig.fail(`the page notes "${n}"`);
            rig.log(`the second release stored in the first one's place; "${n}"`);
            // once: not again at the next load
            await b.page.reload();
            await whole(b, 'tab B, loaded again');
            if (await notes(b.page))
                rig.fail(`loaded again, the page notes "${await notes(b.page)}"`);

            if (tabs === 2) {
                await b.page.setOfflineMode(true);
                rig.cutNetwork(url);
                await b.page.reload();
                if (await whole(b, 'tab B offline') !== 'second')
                    rig.fail('offline, tab B runs the first release');
                rig.log('offline: the second release, whole');
            }
            await context.close();
        }
    },

    async broken_worker(browser, site, url) {
        const pristine = path.join(rig.outDir(), 'first');
        // name, what is done to the served folder, the note expected
        const cases = [
            ['no worker on the server', () => fs.rmSync(path.join(site, 'sw.js')), /cannot be kept for playing offline/],
            ['a worker that does not run', () => fs.writeFileSync(path.join(site, 'sw.js'), 'this is not JavaScript'),
             /cannot be kept for playing offline/],
            ['a listed file missing', () => fs.rmSync(path.join(site, 'README.txt')), /could not be stored/],
            ['a file changed after the release', () => fs.appendFileSync(path.join(site, 'LICENSE'), '\n'),
             /could not be stored/]
        ];
        for (const [name, damage, note] of cases) {
            fs.cpSync(pristine, site, {recursive: true});
            damage();
            const context = await browser.createBrowserContext();
            const game = await rig.open(context, url);
            await playing(game, name);
            await game.waitFor(`${name}: a note below the canvas`, 20, async () => note.test(await notes(game.page)));
            const left = await caches(game.page);
            if (Object.keys(left).length)
                rig.fail(`${name}: caches left behind: ${JSON.stringify(Object.keys(left))}`);
            await game.page.reload();
            await playing(game, `${name}, loaded again`);
            rig.log(`${name}: plays online; "${await notes(game.page)}"`);
            await context.close();
        }
    },

    async missing_features(browser, site, url) {
        // Chromium has both APIs: the page is shown a browser without them by
        // taking them away before its scripts run.
        const cases = [
            ['no service workers', () => { delete Navigator.prototype.serviceWorker; },
             /cannot keep the game for playing offline/, true],
            ['no Fullscreen API', () => { delete Element.prototype.requestFullscreen; },
             /cannot show the page full screen/, false]
        ];
        for (const [name, before, note, buttonShown] of cases) {
            const game = await rig.open(browser, url, {before});
            await playing(game, name);
            const n = await notes(game.page);
            if (!note.test(n))
                rig.fail(`${name}: the page notes "${n}"`);
            const shown = await game.page.$eval('#fullscreen', b => !b.hidden && b.offsetParent !== null);
            if (shown !== buttonShown)
                rig.fail(`${name}: the "Full screen" button is ${shown ? 'shown' : 'hidden'}`);
            rig.log(`${name}: plays; "${n}"`);
            await game.page.close();
        }

        // full screen and back, by a real click on the button; the keys go
        // to the game afterwards
        const game = await rig.open(browser, url);
        await playing(game, 'full screen');
        const button = await game.page.$('#fullscreen');
        const name = await game.page.$eval('#fullscreen', b => b.textContent);
        if (name !== 'Full screen')
            rig.fail(`the button reads "${name}"`);
        await button.click();
        await game.waitFor('full screen', 5, () => game.page.evaluate(() =>
            document.fullscreenElement === document.documentElement &&
            document.getElementById('fullscreen').getAttribute('aria-pressed') === 'true'));
        const focused = await game.page.evaluate(() => document.activeElement.id);
        if (focused !== 'screen')
            rig.fail(`after the button the focus is on '${focused}'`);
        await playing(game, 'in full screen');
        await button.click();
        await game.waitFor('full screen left', 5, () => game.page.evaluate(() =>
            !document.fullscreenElement && document.getElementById('fullscreen').getAttribute('aria-pressed') === 'false'));
        rig.log('full screen: in and out by the button, the canvas keeps the focus');

        // a browser that refuses (as one does for a page in a frame that may
        // not go full screen): the refusal replaces requestFullscreen
        const refused = await rig.open(browser, url, {before: () => {
            Element.prototype.requestFullscreen = () => Promise.reject(new TypeError('Permissions check failed'));
        }});
        await playing(refused, 'full screen refused');
        await (await refused.page.$('#fullscreen')).click();
        await refused.waitFor('the refusal noted', 5, async () => /refused full screen/.test(await notes(refused.page)));
        await playing(refused, 'after the refusal');
        rig.log(`full screen refused: plays; "${await notes(refused.page)}"`);
    }
};

rig.run(`offline_${way}`, async () => {
    if (!WAYS[way])
        rig.fail(`unknown way '${way}'`);
    const site = rig.unpackRelease();
    fs.cpSync(site, path.join(rig.outDir(), 'first'), {recursive: true});
    const url = await rig.serve(site);
    const browser = await rig.launch();
    await WAYS[way](browser, site, url);
});
