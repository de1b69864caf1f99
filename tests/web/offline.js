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
const {execFileSync} = require('child_process');
const rig = require('./rig');

const way = process.argv[2];

// a file's precompressed copy (NAME.gz, NAME.br beside NAME), which a
// server may send in the file's place: not a file of the release to keep
function precompressed(site, rel) {
    return /\.(gz|br)$/.test(rel) && fs.existsSync(path.join(site, rel.slice(0, -3)));
}

// every file of a release folder (relative, '/'-separated) but the worker
// and the precompressed copies
function releaseFiles(site) {
    const out = [];
    (function walk(rel) {
        for (const e of fs.readdirSync(path.join(site, rel), {withFileTypes: true})) {
            const r = rel ? `${rel}/${e.name}` : e.name;
            if (e.isDirectory())
                walk(r);
            else if (r !== 'sw.js' && !precompressed(site, r))
                out.push(r);
        }
    })('');
    return out.sort();
}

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

// The caches of the page's origin: name -> the files in it
async function caches(page) {
    return page.evaluate(async () => {
        const out = {};
        for (const name of await caches.keys()) {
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

// A second release from the first: every file changed where a change keeps
// it working (a comment, a custom section of the .wasm, bytes past the end of
// a PNG or of the data that no file of it reaches), then its own worker.
function secondRelease(first, dir) {
    fs.rmSync(dir, {recursive: true, force: true});
    fs.cpSync(first, dir, {recursive: true});
    // the first release's precompressed copies would no longer match
    for (const e of fs.readdirSync(dir))
        if (precompressed(dir, e))
            fs.rmSync(path.join(dir, e));
    const mark = 'second release';
    for (const f of releaseFiles(dir)) {
        const file = path.join(dir, f);
        const b = fs.readFileSync(file);
        let changed;
        if (f.endsWith('.html'))
            changed = Buffer.concat([b, Buffer.from(`<!-- ${mark} -->\n`)]);
        else if (f.endsWith('.js'))
            changed = Buffer.concat([b, Buffer.from(`\n// ${mark}\n`)]);
        else if (f.endsWith('.webmanifest'))
            changed = Buffer.concat([b, Buffer.from('\n')]);
        else if (f.endsWith('.wasm')) {
            const name = Buffer.from('release'), body = Buffer.concat([Buffer.from([name.length]), name, Buffer.from(mark)]);
            changed = Buffer.concat([b, Buffer.from([0, body.length]), body]);
        } else if (f.endsWith('.png')) {
            // past the image's end chunk, which decoders stop at
            changed = Buffer.concat([b, Buffer.from(mark)]);
        } else
            changed = Buffer.concat([b, Buffer.from(`\n${mark}\n`)]);
        fs.writeFileSync(file, changed);
    }
    for (const v of ['WEB_PYTHON', 'WEB_WORKER_TOOL', 'WEB_WORKER_TEMPLATE'])
        if (!process.env[v])
            rig.fail(`${v} is not set`);
    execFileSync(process.env.WEB_PYTHON, [process.env.WEB_WORKER_TOOL, process.env.WEB_WORKER_TEMPLATE, dir, '--all']);
    return dir;
}

// copies the files of release `from` over the served folder `to`
function serveInPlace(from, to, skip = []) {
    for (const f of releaseFiles(from).concat(['sw.js']))
        if (!skip.includes(f))
            fs.copyFileSync(path.join(from, f), path.join(to, f));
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
        let names = [];
        for (let load = 0; load < 4 && !(names.length === 1 && names[0] !== old); load++) {
            await game.page.reload();
            await game.waitFor('the new release to be stored', 60, askingAgain(game, () => quietly(async () => {
                names = Object.keys(await caches(game.page));
                const waiting = await game.page.evaluate(async () =>
                    !!(await navigator.serviceWorker.getRegistration()).waiting);
                return (names.length === 1 && names[0] !== old) || waiting;
            })));
        }
        if (names.length !== 1 || names[0] === old)
            rig.fail(`the caches are ${JSON.stringify(names)}: the old release "${old}" was not replaced`);
        await playing(game, 'the second release');
        const files = releaseFiles(second);
        const kept = (await caches(game.page))[names[0]];
        if (JSON.stringify(kept) !== JSON.stringify(files))
            rig.fail(`the new cache holds ${JSON.stringify(kept)}`);
        // with the network gone, every file must be the second release's
        await game.page.setOfflineMode(true);
        rig.cutNetwork(url);
        await game.page.reload();
        await playing(game, 'the second release offline');
        const page = await game.page.evaluate(() => document.lastChild.nodeType === Node.COMMENT_NODE &&
                                                    document.lastChild.data.trim());
        if (page !== 'second release')
            rig.fail('the page running offline is not the second release\'s index.html');
        const got = await served(game.page, files);
        for (const f of files)
            if (got[f] !== sha(fs.readFileSync(path.join(second, f))))
                rig.fail(`${f} is not the second release's (${got[f] === sha(fs.readFileSync(path.join(rig.outDir(), 'first', f))) ? 'the first one\'s' : got[f]})`);
        rig.log(`the second release in "${names[0]}": all ${files.length} files, the old cache gone`);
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
