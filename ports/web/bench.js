// The web program's pace against the native Linux program's, side by side
// in one run (ports/web/bench.sh): passes per second on the menu and on the
// info screen, in alternating rounds, for
//   - the web release in headless Chromium (Module.framesPresented, counted
//     by the canvas driver), and
//   - build/quarryclash under Xvfb with the end-to-end rig's frame stepper
//     (e2e_frame_step.so: SIGUSR1 stops the game after its next frame and
//     writes how many it has presented);
// and the web release once more with Chromium's CPU slowed down 4 times
// (Emulation.setCPUThrottlingRate, the usual stand-in for a mid-range
// phone) and 6 times (a low-end one); then the time from a navigation to the first frame on the canvas,
// cold (a fresh profile, everything from the server), warm (loaded again,
// from the service worker's cache) and offline (the same with the network
// gone); then a CPU profile of the web program (Chromium's own profiler)
// that says where its time goes. Prints a Markdown report.
//
// Environment: as for tests/web/rig.js, plus BENCH_GAME, BENCH_FRAME_STEP,
// BENCH_SECONDS (4), BENCH_ROUNDS (3) and BENCH_PROFILE_SITE (the page of a
// build whose WebAssembly keeps its functions' names, for the profile).
'use strict';
const fs = require('fs');
const path = require('path');
const {spawn} = require('child_process');
const rig = require('../../tests/web/rig');

const seconds = +(process.env.BENCH_SECONDS || 4);
const rounds = +(process.env.BENCH_ROUNDS || 3);
const SCREENS = {menu: [315, 235], info: [90, 115]};

const median = xs => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function waitFile(file, seconds) {
    const end = Date.now() + seconds * 1000;
    return new Promise((resolve, reject) => {
        (function poll() {
            try {
                const s = fs.readFileSync(file, 'utf8').trim();
                if (s)
                    return resolve(s);
            } catch (e) { /* not yet */ }
            if (Date.now() > end)
                return reject(new Error(`no ${file}`));
            setTimeout(poll, 5);
        })();
    });
}

// ---- the native program under Xvfb ------------------------------------------

async function startX(children) {
    const fd = path.join(rig.outDir(), 'display');
    const out = fs.openSync(fd, 'w');
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '640x480x24', '-nolisten', 'tcp'],
                    {stdio: ['ignore', 'ignore', 'ignore', out]});
    children.push(x);
    return ':' + await waitFile(fd, 10);
}

function stopped(pid) {
    try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        return /^\d+ \(.*\) [tT] /.test(stat);
    } catch (e) {
        return false;
    }
}

class Native {
    constructor(display, children) {
        this.flips = path.join(rig.outDir(), 'flips');
        this.display = display;
        const game = process.env.BENCH_GAME;
        this.proc = spawn(game, [], {
            cwd: path.dirname(game), stdio: 'ignore',
            env: Object.assign({}, process.env, {DISPLAY: display, SDL_VIDEODRIVER: 'x11', SDL_AUDIODRIVER: 'dummy',
                                                 LD_PRELOAD: process.env.BENCH_FRAME_STEP, E2E_FLIP_FILE: this.flips})
        });
        children.push(this.proc);
    }

    // stops the game after its next frame: the frames presented so far
    async halt() {
        fs.rmSync(this.flips, {force: true});
        process.kill(this.proc.pid, 'SIGUSR1');
        const end = Date.now() + 5000;
        while (!(stopped(this.proc.pid) && fs.existsSync(this.flips))) {
            if (Date.now() > end)
                rig.fail('the native game did not stop after a frame');
            await rig.sleep(1);
        }
        return +fs.readFileSync(this.flips, 'utf8');
    }

    resume() {
        process.kill(this.proc.pid, 'SIGUSR2');
        process.kill(this.proc.pid, 'SIGCONT');
    }

    async rate(seconds) {
        const n0 = await this.halt();
        const t0 = process.hrtime.bigint();
        this.resume();
        await rig.sleep(seconds * 1000);
        const n1 = await this.halt();
        const t1 = process.hrtime.bigint();
        this.resume();
        return (n1 - n0) / (Number(t1 - t0) / 1e9);
    }

    async point(x, y) {
        await new Promise((resolve, reject) => {
            const p = spawn('xdotool', ['search', '--sync', '--onlyvisible', '--class', 'quarryclash',
                                        'mousemove', '--window', '%1', String(x), String(y)],
                            {env: Object.assign({}, process.env, {DISPLAY: this.display}), stdio: 'ignore'});
            p.on('exit', code => code === 0 ? resolve() : reject(new Error('xdotool failed')));
        });
        await rig.sleep(300);
    }
}

// ---- the web program ----------------------------------------------------------

async function webRate(game, seconds) {
    const [n0, t0] = await game.page.evaluate(() => [Module.framesPresented, performance.now()]);
    await rig.sleep(seconds * 1000);
    const [n1, t1] = await game.page.evaluate(() => [Module.framesPresented, performance.now()]);
    return (n1 - n0) / ((t1 - t0) / 1000);
}

// Self time of a CPU profile by kind: the browser idle (the game asleep in
// SDL_Delay), WebAssembly (the game, SDL, SDL_ttf, FreeType), the canvas
// driver's JavaScript with putImageData, the rest of the runtime's
// JavaScript (Asyncify's unwinding and rewinding, timers), and the browser's
// own work.
async function profile(game, seconds) {
    const cdp = await game.page.target().createCDPSession();
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', {interval: 100});
    await cdp.send('Profiler.start');
    await rig.sleep(seconds * 1000);
    const {profile} = await cdp.send('Profiler.stop');
    const self = new Map();
    const byId = new Map(profile.nodes.map(n => [n.id, n]));
    const dt = profile.timeDeltas;
    for (let i = 0; i < profile.samples.length; i++) {
        const n = byId.get(profile.samples[i]);
        self.set(n, (self.get(n) || 0) + (dt[i] || 0));
    }
    const kinds = {};
    const fns = {};
    let total = 0;
    for (const [n, us] of self) {
        const f = n.callFrame;
        let kind;
        if (f.functionName === '(idle)')
            kind = 'idle (asleep in SDL_Delay: setTimeout)';
        else if (f.functionName === '(garbage collector)')
            kind = 'garbage collector';
        else if (f.functionName === '(program)')
            kind = "the browser's own work (timers, painting)";
        else if (/wasm/.test(f.url) || /^\$?wasm-function/.test(f.functionName) || f.url === '')
            kind = f.url === '' && !/wasm/.test(f.functionName) ? "the browser's built-ins (putImageData, ...)" :
                'WebAssembly (game, SDL, SDL_ttf, FreeType)';
        else if (/canvas_present/.test(f.functionName))
            kind = 'canvas driver: RGB565 to RGBA';
        else
            kind = 'other JavaScript (Asyncify, the runtime)';
        kinds[kind] = (kinds[kind] || 0) + us;
        const name = `${f.functionName || '(anonymous)'} ${path.basename(f.url || '')}`;
        fns[name] = (fns[name] || 0) + us;
        total += us;
    }
    const frames = await game.framesPresented();
    return {kinds, fns, total, frames};
}

// The time from the navigation's start to the first frame presented, as the
// page's own clock tells it: Module.framesPresented is watched from before
// the page's scripts run.
function watchFirstFrame() {
    const m = window.Module = {};
    let n = 0;
    Object.defineProperty(m, 'framesPresented', {
        get: () => n,
        set: v => {
            if (v > 0 && m.firstFrameAt === undefined)
                m.firstFrameAt = performance.now();
            n = v;
        },
        enumerable: true
    });
}

async function until(what, seconds, test) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        try {
            if (await test())
                return;
        } catch (e) { /* between two loads */ }
        if (Date.now() > end)
            rig.fail(`waiting for ${what} (${seconds} s)`);
        await rig.sleep(5);
    }
}

async function firstFrame(page, load) {
    await load();
    await until('the first frame', 20, () => page.evaluate(() => window.Module && Module.firstFrameAt !== undefined));
    return page.evaluate(() => Module.firstFrameAt);
}

// cold, warm and offline, each in a fresh browser profile of its own and
// from a server of its own (a new origin: nothing kept from before)
async function loadTimes(browser, site, runs) {
    const t = {cold: [], warm: [], offline: []};
    for (let i = 0; i < runs; i++) {
        const url = await rig.serve(site);
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.setViewport({width: 800, height: 600});
        await page.evaluateOnNewDocument(watchFirstFrame);
        t.cold.push(await firstFrame(page, () => page.goto(url)));
        await until('the service worker', 20, () => page.evaluate(() => !!navigator.serviceWorker.controller));
        await rig.sleep(200);
        t.warm.push(await firstFrame(page, () => page.reload()));
        await page.setOfflineMode(true);
        rig.cutNetwork(url);
        t.offline.push(await firstFrame(page, () => page.reload()));
        await context.close();
    }
    return t;
}

rig.run('bench', async () => {
    for (const v of ['BENCH_GAME', 'BENCH_FRAME_STEP'])
        if (!process.env[v])
            rig.fail(`${v} is not set (run ports/web/bench.sh)`);
    const children = [];
    const lines = [];
    try {
        const display = await startX(children);
        const native = new Native(display, children);
        const url = await rig.serve(rig.unpackRelease());
        const browser = await rig.launch();
        const game = await rig.open(browser, url, {viewport: {width: 800, height: 600}});
        await game.waitFor('the web program', 20, async () => (await game.framesPresented()) > 5);
        const cdp = await game.page.target().createCDPSession();
        await rig.sleep(1000);

        // BENCH_BASELINE_SITE: another release's page (an older one), in a
        // browser of its own, measured in the same rounds; each page is held
        // (Module.frameLimit) while the other one is measured
        let base = null, baseBrowser = null, baseCdp = null;
        if (process.env.BENCH_BASELINE_SITE) {
            baseBrowser = await rig.launch();
            base = await rig.open(baseBrowser, await rig.serve(process.env.BENCH_BASELINE_SITE),
                                  {viewport: {width: 800, height: 600}});
            await base.waitFor('the baseline program', 20, async () => (await base.framesPresented()) > 5);
            baseCdp = await base.page.target().createCDPSession();
            await base.page.evaluate(() => { Module.frameLimit = Module.framesPresented; });
        }
        const hold = g => g.page.evaluate(() => { Module.frameLimit = Module.framesPresented; });
        const release = g => g.page.evaluate(() => { delete Module.frameLimit; });
        const webRound = async (g, session, r) => {
            await release(g);
            await rig.sleep(300);
            r.web.push(await webRate(g, seconds));
            await session.send('Emulation.setCPUThrottlingRate', {rate: 4});
            await rig.sleep(300);
            r.slow.push(await webRate(g, seconds));
            await session.send('Emulation.setCPUThrottlingRate', {rate: 6});
            await rig.sleep(300);
            r.slower.push(await webRate(g, seconds));
            await session.send('Emulation.setCPUThrottlingRate', {rate: 1});
            if (base)
                await hold(g);
            await rig.sleep(300);
        };

        const results = {}, baseResults = {};
        for (const [screen, [x, y]] of Object.entries(SCREENS)) {
            await native.point(x, y);
            await game.move(x, y);
            if (base)
                await base.move(x, y);
            await rig.sleep(300);
            const r = {web: [], slow: [], slower: [], native: []};
            const b = {web: [], slow: [], slower: []};
            for (let k = 0; k < rounds; k++) {
                r.native.push(await native.rate(seconds));
                if (base && k % 2 === 1)
                    await webRound(base, baseCdp, b);
                await webRound(game, cdp, r);
                if (base && k % 2 === 0)
                    await webRound(base, baseCdp, b);
            }
            results[screen] = r;
            rig.log(`${screen}: web ${r.web.map(v => v.toFixed(1)).join(' ')}, 4x ${r.slow.map(v => v.toFixed(1)).join(' ')}, ` +
                    `6x ${r.slower.map(v => v.toFixed(1)).join(' ')}, native ${r.native.map(v => v.toFixed(1)).join(' ')}`);
            if (base) {
                baseResults[screen] = b;
                rig.log(`${screen}, baseline: web ${b.web.map(v => v.toFixed(1)).join(' ')}, ` +
                        `4x ${b.slow.map(v => v.toFixed(1)).join(' ')}, 6x ${b.slower.map(v => v.toFixed(1)).join(' ')}`);
            }
        }
        if (base) {
            await release(game);
            await baseBrowser.close();
        }
        const loads = await loadTimes(browser, rig.unpackRelease(), rounds + 2);
        rig.log(`first frame: ${JSON.stringify(loads)}`);
        // the profile from the same program with its functions' names kept
        // (BENCH_PROFILE_SITE: linked with --profiling-funcs), else this one
        let profiled = game;
        if (process.env.BENCH_PROFILE_SITE) {
            await game.page.close();
            profiled = await rig.open(browser, await rig.serve(process.env.BENCH_PROFILE_SITE),
                                      {viewport: {width: 800, height: 600}});
            await profiled.waitFor('the profiled program', 20, async () => (await profiled.framesPresented()) > 5);
        }
        await profiled.move(...SCREENS.menu);
        await rig.sleep(1000);
        const p = await profile(profiled, seconds);

        const each = xs => xs.map(v => v.toFixed(1)).join(', ');
        lines.push('| Screen | web passes/s (Chromium) | web, CPU 4x slower | web, CPU 6x slower | ' +
                   'native passes/s (Xvfb) | web / native | 4x / web | 6x / web |', '|---|---|---|---|---|---|---|---|');
        for (const [screen, r] of Object.entries(results)) {
            const w = median(r.web), sl = median(r.slow), sr = median(r.slower), n = median(r.native);
            lines.push(`| ${screen} | ${w.toFixed(1)} (${each(r.web)}) | ${sl.toFixed(1)} (${each(r.slow)}) | ` +
                       `${sr.toFixed(1)} (${each(r.slower)}) | ${n.toFixed(1)} (${each(r.native)}) | ` +
                       `${(w / n).toFixed(3)} | ${(sl / w).toFixed(2)} | ${(sr / w).toFixed(2)} |`);
        }
        if (base) {
            lines.push('', 'The baseline release (BENCH_BASELINE_SITE) in the same rounds:', '',
                       '| Screen | web passes/s | web, CPU 4x slower | web, CPU 6x slower | 4x / web | 6x / web |',
                       '|---|---|---|---|---|---|');
            for (const [screen, b] of Object.entries(baseResults)) {
                const w = median(b.web), sl = median(b.slow), sr = median(b.slower);
                lines.push(`| ${screen} | ${w.toFixed(1)} (${each(b.web)}) | ${sl.toFixed(1)} (${each(b.slow)}) | ` +
                           `${sr.toFixed(1)} (${each(b.slower)}) | ${(sl / w).toFixed(2)} | ${(sr / w).toFixed(2)} |`);
            }
        }
        lines.push('', 'From the navigation to the first frame on the canvas, ms (median, then each run; local ' +
                       'server):', '', '| Load | ms |', '|---|---|');
        for (const [kind, text] of [['cold', 'cold (a fresh profile: everything from the server)'],
                                    ['warm', "warm (loaded again: from the service worker's cache)"],
                                    ['offline', 'offline (loaded again with the network gone)']])
            lines.push(`| ${text} | ${median(loads[kind]).toFixed(0)} (${loads[kind].map(v => v.toFixed(0)).join(', ')}) |`);
        lines.push('', `Where the web program's time goes on the menu (Chromium's CPU profile, ${seconds} s, ` +
                       `self time of the page's thread):`, '', '| Share | Kind |', '|---|---|');
        for (const [kind, us] of Object.entries(p.kinds).sort((a, b) => b[1] - a[1]))
            lines.push(`| ${(100 * us / p.total).toFixed(1)}% | ${kind} |`);
        lines.push('', 'Largest single entries (self time):', '');
        for (const [name, us] of Object.entries(p.fns).sort((a, b) => b[1] - a[1]).slice(0, 8))
            lines.push(`- ${(100 * us / p.total).toFixed(1)}% ${name.trim()}`);
    } finally {
        for (const c of children.reverse()) {
            try {
                process.kill(c.pid, 'SIGCONT');
                c.kill('SIGTERM');
            } catch (e) { /* gone */ }
        }
    }
    console.log(lines.join('\n'));
});
