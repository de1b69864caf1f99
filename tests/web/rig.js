// The browser rig of the web tests: the release folder served on 127.0.0.1
// (a free port), Debian's chromium headless through puppeteer-core, input as
// real DOM events on the page's canvas, and the canvas's own pixels read back
// in RGB565. Everything started here is stopped when the test ends.
//
// Set by ctest (ports/web/tests.cmake): WEB_ZIP (the release), WEB_NODE_MODULES
// (puppeteer-core, ports/web/deps.sh), WEB_OUT (the folder for the test's
// output); WEB_CHROMIUM, the browser (default /usr/bin/chromium).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const http = require('http');
const {execFileSync} = require('child_process');

for (const v of ['WEB_ZIP', 'WEB_NODE_MODULES', 'WEB_OUT']) {
    if (!process.env[v]) {
        console.error(`rig: ${v} is not set (run the test through ctest)`);
        process.exit(2);
    }
}
const puppeteer = require(path.join(process.env.WEB_NODE_MODULES, 'puppeteer-core'));
const CHROMIUM = process.env.WEB_CHROMIUM || '/usr/bin/chromium';

const W = 320, H = 240;
const t0 = Date.now();
let testName = 'web';
let outDir = process.env.WEB_OUT;
const cleanups = [];

function log(...args) {
    const s = ((Date.now() - t0) / 1000).toFixed(2);
    console.log(`[${testName} ${s.padStart(6)}s]`, ...args);
}

class Failure extends Error {}
function fail(message) {
    throw new Failure(message);
}

const sleep = ms => new Promise(r => setTimeout(r, ms));

// Unpacks the release into the test's own folder, as a player would; returns
// the folder with index.html.
function unpackRelease() {
    const dir = path.join(outDir, 'unpacked');
    fs.rmSync(dir, {recursive: true, force: true});
    fs.mkdirSync(dir, {recursive: true});
    execFileSync('cmake', ['-E', 'tar', 'xf', process.env.WEB_ZIP], {cwd: dir});
    const site = path.join(dir, 'quarryclash');
    if (!fs.existsSync(path.join(site, 'index.html')))
        fail(`${process.env.WEB_ZIP} has no quarryclash/index.html`);
    return site;
}

const TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.data': 'application/octet-stream', '.txt': 'text/plain; charset=utf-8', '.png': 'image/png',
    '.webmanifest': 'application/manifest+json'
};
const servers = new Map();

// A static server of `root` on 127.0.0.1, on `port` or one the system picks.
// Serves only files below root; anything else is 404.
async function serve(root, port = 0) {
    const base = fs.realpathSync(root);
    const server = http.createServer((req, res) => {
        if (server.cut) {
            req.socket.destroy();
            return;
        }
        let rel;
        try {
            rel = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
        } catch (e) {
            res.writeHead(400).end();
            return;
        }
        // (whatever the query: the page asks for its files under their hashes)
        if (server.failing.has(rel)) {
            res.writeHead(server.failing.get(rel)).end();
            return;
        }
        if (rel.endsWith('/'))
            rel += 'index.html';
        const file = path.resolve(base, '.' + rel);
        let real = null;
        try {
            real = fs.realpathSync(file);
        } catch (e) { /* missing */ }
        if (!real || !real.startsWith(base + path.sep) || !fs.statSync(real).isFile()) {
            res.writeHead(404).end();
            return;
        }
        res.writeHead(200, {'Content-Type': TYPES[path.extname(real)] || 'application/octet-stream',
                            'Cache-Control': 'no-store'});
        if (server.prepended.has(rel))
            res.write(server.prepended.get(rel));
        fs.createReadStream(real).pipe(res);
    });
    server.failing = new Map();
    server.prepended = new Map();
    const sockets = new Set();
    server.on('connection', socket => {
        sockets.add(socket);
        socket.on('close', () => sockets.delete(socket));
    });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', resolve);
    });
    cleanups.push(() => new Promise(r => server.close(r)));
    const url = `http://127.0.0.1:${server.address().port}/`;
    servers.set(url, {server, sockets});
    log(`serving ${root} at ${url}`);
    return url;
}

// The network gone for the server of `url`: every request from now on, and
// every connection the browser keeps open, is cut off unanswered.
function cutNetwork(url) {
    const s = servers.get(url);
    s.server.cut = true;
    for (const socket of s.sockets)
        socket.destroy();
}

// The server of `url` answers `status` (and nothing else) for the path
// `file` ('/quarryclash.wasm', whatever the query), or serves it again with
// status 0.
function failFile(url, file, status) {
    const s = servers.get(url);
    if (status)
        s.server.failing.set(file, status);
    else
        s.server.failing.delete(file);
}

// The server of `url` sends `text` before the file at the path `file`
// ('/sw.js') each time it serves it (whatever the query), or the file
// alone again with text null.
function prependTo(url, file, text) {
    const s = servers.get(url);
    if (text === null)
        s.server.prepended.delete(file);
    else
        s.server.prepended.set(file, text);
}

// Python's own static server (python3 -m http.server, as the README has a
// player serve the release) of `root` on 127.0.0.1, on a port the system
// picks: it dates each file by its time of change and answers a browser's
// question whether its copy is current (If-Modified-Since) by that date
// alone. WEB_PYTHON: the interpreter.
async function servePython(root) {
    const {spawn} = require('child_process');
    const child = spawn(process.env.WEB_PYTHON || 'python3',
                        ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', root],
                        {stdio: ['ignore', 'pipe', 'pipe']});
    cleanups.push(() => child.kill());
    const requests = [];
    child.stderr.on('data', d => requests.push(...String(d).split('\n').filter(Boolean)));
    const port = await new Promise((resolve, reject) => {
        let out = '';
        child.stdout.on('data', d => {
            out += d;
            const m = /port (\d+)/.exec(out);
            if (m)
                resolve(+m[1]);
        });
        child.once('exit', status => reject(new Failure(`python3 -m http.server stopped (${status}): ${out}`)));
    });
    const url = `http://127.0.0.1:${port}/`;
    log(`python3 -m http.server serving ${root} at ${url}`);
    return {url, requests};
}

async function launch(extraArgs = []) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qc-chromium-'));
    cleanups.push(() => fs.rmSync(profile, {recursive: true, force: true}));
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                  // the game's passes must not be slowed down as a hidden tab's
                  '--disable-background-timer-throttling', '--disable-renderer-backgrounding', ...extraArgs];
    // Chromium's sandbox refuses to run as root
    if (process.getuid && process.getuid() === 0)
        args.push('--no-sandbox');
    const browser = await puppeteer.launch({executablePath: CHROMIUM, headless: true, args,
                                            userDataDir: profile, defaultViewport: null});
    cleanups.push(() => browser.close());
    return browser;
}

// open(url, {viewport, frameLimit, before}): a page with the game;
// frameLimit set before the program starts holds it after that many frames;
// before() runs in the page before its own scripts.
async function open(browser, url, options = {}) {
    const page = await browser.newPage();
    await page.setViewport(options.viewport || {width: 800, height: 600});
    page.on('pageerror', e => log('page error:', e.message));
    // the lines of the browser's console, where the page puts everything
    // the game writes
    const consoleLines = [];
    page.on('console', m => consoleLines.push(m.text()));
    if (options.before)
        await page.evaluateOnNewDocument(options.before);
    if (options.frameLimit !== undefined)
        await page.evaluateOnNewDocument(n => { window.Module = {frameLimit: n}; }, options.frameLimit);
    await page.goto(url);
    return new Game(page, consoleLines);
}

// a Game of a page opened otherwise
function game(page) {
    return new Game(page);
}

class Game {
    constructor(page, consoleLines = []) {
        this.page = page;
        this.consoleLines = consoleLines;
    }

    // what the console has had so far, one line each
    consoleText() {
        return this.consoleLines.join('\n');
    }

    // the canvas's place on the page and its scale (CSS pixels per game pixel)
    async geometry() {
        return this.page.evaluate(() => {
            const c = document.getElementById('screen');
            const r = c.getBoundingClientRect();
            return {left: r.left, top: r.top, width: r.width, height: r.height, cw: c.width, ch: c.height};
        });
    }

    // The canvas's pixels as RGB565 (Uint16Array, W * H).
    async frame() {
        const b64 = await this.page.evaluate(() => {
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const px = new Uint16Array(c.width * c.height);
            for (let i = 0; i < px.length; i++)
                px[i] = ((d[4 * i] >> 3) << 11) | ((d[4 * i + 1] >> 2) << 5) | (d[4 * i + 2] >> 3);
            let s = '';
            const bytes = new Uint8Array(px.buffer);
            for (let i = 0; i < bytes.length; i += 8192)
                s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
            return btoa(s);
        });
        const buf = Buffer.from(b64, 'base64');
        if (buf.length !== W * H * 2)
            fail(`the canvas is not ${W}x${H} (${buf.length / 2} pixels)`);
        return new Uint16Array(buf.buffer, buf.byteOffset, W * H);
    }

    async status() {
        return this.page.evaluate(() => ({
            // an end shows "Start again"; a passing state (online play's)
            // uses the same line without it
            ended: !document.getElementById('status').hidden && !document.getElementById('again').hidden,
            status: document.getElementById('status-text').textContent,
            messages: document.getElementById('messages').textContent,
            frames: (window.Module && Module.framesPresented) || 0
        }));
    }

    async framesPresented() {
        return this.page.evaluate(() => (window.Module && Module.framesPresented) || 0);
    }

    // waitFor(what, seconds, test): polls test() until it is true.
    async waitFor(what, seconds, test) {
        const end = Date.now() + seconds * 1000;
        for (;;) {
            if (await test())
                return;
            if (Date.now() > end)
                fail(`waiting for ${what} (${seconds} s)`);
            await sleep(20);
        }
    }

    // Waits up to seconds until the canvas equals the RGB565 picture of file
    // (0 pixels off); otherwise keeps the canvas in the file keep and fails
    // with how far off it is.
    async waitSame(file, seconds, keep) {
        const want = readPpm(file);
        let got = null;
        try {
            await this.waitFor(`the canvas to show ${path.basename(file)}`, seconds, async () => {
                got = await this.frame();
                return differences(got, want).n === 0;
            });
        } catch (e) {
            writePpm(keep, got);
            throw new Error(`${differences(got, want).text} (${keep})`);
        }
    }

    // Moves the pointer over game pixel (x, y): the middle of its square
    // on the scaled canvas.
    async move(x, y) {
        const g = this.geometry_ || (this.geometry_ = await this.geometry());
        await this.page.mouse.move(g.left + (x + 0.5) * g.width / g.cw, g.top + (y + 0.5) * g.height / g.ch);
    }

    // The control found by its accessible name (a button named so), and its
    // box on the page; null where there is none or it is not shown.
    async control(name) {
        const handle = await this.page.$(`::-p-aria([name="${name}"][role="button"])`);
        if (!handle)
            return null;
        const box = await handle.evaluate(b => {
            const r = b.getBoundingClientRect();
            return b.offsetParent === null ? null : {left: r.left, top: r.top, width: r.width, height: r.height};
        });
        await handle.dispose();
        return box;
    }

    // the code of the room this page hosts, as the element named "Room
    // code" shows it ('' until it has one)
    async roomCode() {
        const e = await this.page.$('::-p-aria([name="Room code"])');
        const text = e ? await e.evaluate(n => n.textContent) : '';
        return /^[0-9A-Z]{4}-[0-9A-Z]{4}$/.test(text) ? text : '';
    }

    fingers() {
        return new Fingers(this);
    }

    // press(key): down long enough for the once-a-pass key sampling.
    async press(key) {
        await this.page.keyboard.down(key);
        await sleep(60);
        await this.page.keyboard.up(key);
    }
}

// ---- a touch screen ------------------------------------------------------------

// The devices the touch tests emulate: CSS pixels, device pixels per CSS pixel.
const PHONE = {width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true};
const PHONE_PORTRAIT = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
                        isLandscape: false};
const TABLET = {width: 1024, height: 768, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true};

// The names of the handheld's controls on the page.
const CONTROLS = ['Up', 'Down', 'Left', 'Right', 'A', 'B', 'X', 'Y', 'Menu'];

// Fingers on the glass through the DevTools protocol (Input.dispatchTouchEvent),
// which the page receives as touch and pointer events. A start or a move
// names every finger down (Chromium works out which one came or moved); an
// end names the fingers that leave (measured: a move without a finger does
// not lift it); a cancel names none and takes them all.
class Fingers {
    constructor(game) {
        this.game = game;
        this.down_ = new Map();
    }

    async send(type, ids) {
        if (!this.cdp)
            this.cdp = await this.game.page.target().createCDPSession();
        const touchPoints = [];
        for (const id of ids || this.down_.keys()) {
            const p = this.down_.get(id);
            touchPoints.push({x: p[0], y: p[1], id, radiusX: 1, radiusY: 1});
        }
        await this.cdp.send('Input.dispatchTouchEvent', {type, touchPoints});
    }

    // down/move/up(id, x, y): a finger at CSS pixel (x, y) of the page
    async down(id, x, y) {
        this.down_.set(id, [x, y]);
        await this.send('touchStart');
    }

    async move(id, x, y) {
        this.down_.set(id, [x, y]);
        await this.send('touchMove');
    }

    async up(id) {
        await this.send('touchEnd', [id]);
        this.down_.delete(id);
    }

    // every finger taken away by the system (a call coming in, a gesture)
    async cancel() {
        this.down_.clear();
        await this.send('touchCancel');
    }

    // tap(x, y): one finger down and up at once
    async tap(x, y, id = 99) {
        await this.down(id, x, y);
        await this.up(id);
    }

    // the CSS pixel of game pixel (x, y): the middle of its square (the
    // canvas's place is looked up once, as by Game.move)
    async at(x, y) {
        const g = this.game.geometry_ || (this.game.geometry_ = await this.game.geometry());
        return [g.left + (x + 0.5) * g.width / g.cw, g.top + (y + 0.5) * g.height / g.ch];
    }

    // the middle of the control with this accessible name
    async control(name) {
        const b = await this.game.control(name);
        return [b.left + b.width / 2, b.top + b.height / 2];
    }
}

// ---- the screen as shown ------------------------------------------------------

// The PNG of a screenshot as RGB rows (8-bit RGB or RGBA, not interlaced,
// as Chromium writes them).
function decodePng(buf) {
    const zlib = require('zlib');
    let pos = 8, width = 0, height = 0, channels = 0;
    const idat = [];
    while (pos < buf.length) {
        const len = buf.readUInt32BE(pos), type = buf.toString('latin1', pos + 4, pos + 8);
        const data = buf.subarray(pos + 8, pos + 8 + len);
        if (type === 'IHDR') {
            width = data.readUInt32BE(0);
            height = data.readUInt32BE(4);
            if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0)
                fail(`a screenshot PNG of a kind this test does not read (depth ${data[8]}, colour ${data[9]})`);
            channels = data[9] === 6 ? 4 : 3;
        } else if (type === 'IDAT') {
            idat.push(data);
        }
        pos += 12 + len;
    }
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = width * channels, out = Buffer.alloc(width * height * 3);
    let prev = Buffer.alloc(stride), row = Buffer.alloc(stride);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let i = 0; i < stride; i++) {
            const a = i >= channels ? row[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
            let v = line[i];
            if (filter === 1) v += a;
            else if (filter === 2) v += b;
            else if (filter === 3) v += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            row[i] = v & 0xFF;
        }
        for (let x = 0; x < width; x++)
            row.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
        [prev, row] = [row, prev];
    }
    return {width, height, rgb: out};
}

// The page's picture as the screen shows it: a screenshot at the device's
// resolution, each game pixel of the canvas looked for as a k x k block of
// its colour. {shot, L, T (the canvas's first device pixel), bad (device
// pixels off), first (the first of them, in words)}.
async function wholePixels(game, dpr, k) {
    const shot = decodePng(Buffer.from(await game.page.screenshot({type: 'png'})));
    const g = await game.geometry();
    const px = await game.frame();
    const L = Math.round(g.left * dpr), T = Math.round(g.top * dpr);
    let bad = 0, first = '';
    const rgbOf = p => [(p >> 11) << 3, ((p >> 5) & 0x3F) << 2, (p & 0x1F) << 3];
    for (let y = 0; y < H; y++) {
        for (let x = 0; x < W; x++) {
            const want = rgbOf(px[y * W + x]);
            for (let j = 0; j < k; j++) {
                for (let i = 0; i < k; i++) {
                    const o = ((T + y * k + j) * shot.width + L + x * k + i) * 3;
                    if (shot.rgb[o] !== want[0] || shot.rgb[o + 1] !== want[1] || shot.rgb[o + 2] !== want[2]) {
                        if (!bad)
                            first = `game pixel (${x}, ${y}) is (${want}), device pixel (${L + x * k + i}, ` +
                                    `${T + y * k + j}) shows (${[...shot.rgb.subarray(o, o + 3)]})`;
                        bad++;
                    }
                }
            }
        }
    }
    return {shot, L, T, bad, first};
}

// ---- a phone turned -------------------------------------------------------------

// Phones held sideways and upright at the device pixel ratios phones have.
const TURNS = [[844, 390, 3], [915, 412, 2.625], [740, 360, 2]].map(([w, h, dpr]) => ({
    dpr,
    landscape: {width: w, height: h, deviceScaleFactor: dpr, isMobile: true, hasTouch: true, isLandscape: true},
    portrait: {width: h, height: w, deviceScaleFactor: dpr, isMobile: true, hasTouch: true, isLandscape: false}
}));

// What the page shows now: its zoom, how wide its content is, the canvas's
// box and scale, and each on-screen control's box.
async function layoutNow(game) {
    const l = await game.page.evaluate(() => ({
        zoom: window.visualViewport ? visualViewport.scale : 1, wide: document.documentElement.scrollWidth,
        width: window.innerWidth
    }));
    l.canvas = await game.geometry();
    l.controls = {};
    for (const name of CONTROLS)
        l.controls[name] = await game.control(name);
    return l;
}

// A page turned from one way to the other must be laid out as a page loaded
// that way: not zoomed out, as wide as the screen, the same canvas and
// controls, and every game pixel a block of whole device pixels.
// openAt(viewport) opens the page (ready to be looked at); close(game)
// closes it (a guest leaves its room first).
async function turnsLikeLoads(name, openAt, close = g => g.page.close()) {
    const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
    for (const t of TURNS) {
        const loaded = {};
        for (const way of ['portrait', 'landscape']) {
            const g = await openAt(t[way]);
            loaded[way] = await layoutNow(g);
            await close(g);
        }
        const game = await openAt(t.landscape);
        for (const way of ['portrait', 'landscape']) {
            await game.page.setViewport(t[way]);
            game.geometry_ = null;
            const want = loaded[way];
            let now = null;
            await game.waitFor(`${name} turned to ${way} at ${t.dpr}`, 5, async () => {
                now = await layoutNow(game);
                return now.zoom === 1 && same(now.canvas, want.canvas) && same(now.controls, want.controls);
            }).catch(() => fail(`${name} turned to ${way} at ${t.dpr}: zoom ${now.zoom}, laid out ${now.wide} CSS ` +
                                `pixels wide in ${now.width}; canvas ${JSON.stringify(now.canvas)}, loaded so ` +
                                `${JSON.stringify(want.canvas)}; controls ${JSON.stringify(now.controls)}, loaded so ` +
                                `${JSON.stringify(want.controls)}`));
            if (now.wide > now.width)
                fail(`${name} turned to ${way} at ${t.dpr}: its content is ${now.wide} CSS pixels wide in ` +
                     `${now.width}`);
            const k = Math.round(now.canvas.width * t.dpr / W);
            const {bad, first} = await wholePixels(game, t.dpr, k);
            if (bad)
                fail(`${name} turned to ${way} at ${t.dpr}: ${bad} device pixels off whole blocks; first: ${first}`);
            const small = Object.entries(now.controls).filter(([, b]) => b && Math.min(b.width, b.height) < 44);
            if (small.length)
                fail(`${name} turned to ${way} at ${t.dpr}: ${small.map(([n]) => n).join(', ')} under 44 CSS pixels`);
            log(`${name} turned to ${way} at ${t.dpr}: as loaded so, k = ${k}, zoom 1`);
        }
        await close(game);
    }
}

// ---- axe-core ------------------------------------------------------------------

// The rules of axe-core (WEB_NODE_MODULES) that the page breaks, as lines.
async function axe(game) {
    await game.page.addScriptTag({path: path.join(process.env.WEB_NODE_MODULES, 'axe-core', 'axe.min.js')});
    const found = await game.page.evaluate(async () => (await window.axe.run(document)).violations.map(v =>
        `${v.id} (${v.help}): ${v.nodes.map(n => n.target.join(' ')).join(', ')}`));
    return found;
}

// ---- frames -------------------------------------------------------------------

function readPpm(file) {
    const b = fs.readFileSync(file);
    const m = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(b.toString('latin1', 0, 40));
    if (!m || +m[1] !== W || +m[2] !== H)
        fail(`${file} is not a ${W}x${H} PPM`);
    const rgb = b.subarray(m[0].length);
    const px = new Uint16Array(W * H);
    for (let i = 0; i < px.length; i++)
        px[i] = ((rgb[3 * i] >> 3) << 11) | ((rgb[3 * i + 1] >> 2) << 5) | (rgb[3 * i + 2] >> 3);
    return px;
}

// RGB565 widened by plain shifts, as the canvas driver presents it.
function writePpm(file, px) {
    const head = Buffer.from(`P6\n${W} ${H}\n255\n`, 'latin1');
    const rgb = Buffer.alloc(W * H * 3);
    for (let i = 0; i < px.length; i++) {
        rgb[3 * i] = (px[i] >> 11) << 3;
        rgb[3 * i + 1] = ((px[i] >> 5) & 0x3F) << 2;
        rgb[3 * i + 2] = (px[i] & 0x1F) << 3;
    }
    fs.writeFileSync(file, Buffer.concat([head, rgb]));
}

// The pixels that differ, with a few of them named.
function differences(got, want) {
    let n = 0, box = [W, H, -1, -1];
    const samples = [];
    for (let i = 0; i < W * H; i++) {
        if (got[i] === want[i])
            continue;
        const x = i % W, y = Math.floor(i / W);
        if (samples.length < 8)
            samples.push(`(${x},${y}) shows ${got[i].toString(16)}, expected ${want[i].toString(16)}`);
        n++;
        box = [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)];
    }
    return {n, text: n ? `${n} pixels differ within x ${box[0]}..${box[2]}, y ${box[1]}..${box[3]}: ${samples.join('; ')}` : ''};
}

// FNV-1a, 64 bits, over the frame's rows as a 16-bit little-endian surface
// holds them: the hash of tests/game_replay.cpp.
function frameHash(px) {
    let h = 0xcbf29ce484222325n;
    const prime = 0x100000001b3n, mask = 0xffffffffffffffffn;
    for (let i = 0; i < px.length; i++) {
        h = ((h ^ BigInt(px[i] & 0xFF)) * prime) & mask;
        h = ((h ^ BigInt(px[i] >> 8)) * prime) & mask;
    }
    return h.toString(16).padStart(16, '0');
}

// run(name, body): the test, its output folder, a time limit of its own
// below ctest's, and everything stopped however it ends.
// commands(handle): the commands of a shell script on standard input, one a
// line, until "quit": handle(what, args, line) carries out each and may
// return what to say back; the answer is "@ok" with that, or "@fail WHY" for
// what it threw (an unknown command too).
async function commands(handle) {
    const lines = readline.createInterface({input: process.stdin});
    for await (const line of lines) {
        const [what, ...args] = line.trim().split(/\s+/);
        if (what === 'quit') {
            console.log('@ok');
            break;
        }
        try {
            const said = await handle(what, args, line);
            console.log(said === undefined ? '@ok' : `@ok ${said}`);
        } catch (e) {
            console.log(`@fail ${e.message.replace(/\n/g, ' ')}`);
        }
    }
}

function run(name, body) {
    testName = name;
    outDir = path.join(process.env.WEB_OUT, name);
    fs.rmSync(outDir, {recursive: true, force: true});
    fs.mkdirSync(outDir, {recursive: true});
    const limit = +(process.env.WEB_LIMIT || 120);
    const timer = setTimeout(() => {
        log(`FAILED: over the time limit of ${limit} s`);
        stop(1);
    }, limit * 1000);
    let stopping = false;
    async function stop(status) {
        if (stopping)
            return;
        stopping = true;
        clearTimeout(timer);
        for (const c of cleanups.reverse()) {
            try {
                await c();
            } catch (e) { /* already gone */ }
        }
        process.exit(status);
    }
    body().then(() => {
        log('passed');
        return stop(0);
    }, e => {
        log('FAILED:', e instanceof Failure ? e.message : (e && e.stack) || e);
        return stop(1);
    });
}

module.exports = {W, H, log, fail, sleep, commands, unpackRelease, serve, servePython, failFile, prependTo, cutNetwork, launch, open, game, readPpm, writePpm,
                  differences, frameHash, run, decodePng, wholePixels, TURNS, layoutNow, turnsLikeLoads, axe,
                  outDir: () => outDir, PHONE, PHONE_PORTRAIT, TABLET, CONTROLS};
