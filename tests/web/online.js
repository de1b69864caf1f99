// The page as the guest of a desktop host (from online.sh, which starts the
// relay and the Linux program hosting under Xvfb):
//   guest   a phone by touch alone joins the room from its link: it shows
//           the host's picture without the program's files, player 2's
//           controls alone (X, Y, B, Menu); player 2's pad drawn by a finger,
//           Y to the battle, X down beside player 1, B until player 2's
//           victory; every still screen 0 pixels off on both sides (the
//           host's window against the frames e2e_screen draws, the page's
//           canvas against the host's window); Menu leaves the room and the
//           host waits again
//   faults  the network cut for 5 s (DevTools offline) and back: the page
//           rejoins and shows the host's picture again; a reload of the
//           link rejoins; a second guest is told the room is full, a code
//           of no room gets its line, and so does the host's quitting
//   page    (no host) the "Play online" form by keyboard: a typed code
//           joins its room, a code that is none is told so, no code hosts,
//           offline it says online play needs a connection; the room's code
//           once hosting, by its accessible name, with its join link, and
//           Share through the system's sheet or else the clipboard; codes
//           as typed and pasted (spaces, a space for the dash, a whole join
//           link, a 0, O, 1 or I); a sheet that fails for another reason
//           than the player closing it falls back to copying, or to the
//           link in the line
//   address (no host) a join link arriving in an open tab makes it a guest;
//           a link whose code cannot be decoded gets a line, no script
//           error; offline, #host and #join= say that online play needs a
//           connection, and the game plays on this device
//   stream  (no host) the guest's decoding of the picture bands, against
//           bands made here with zlib: whole pictures, changes against a
//           kept picture, split bands; every kind of damage refused with the
//           picture shown unchanged, then a whole picture taken again; and
//           thousands of mutated and random messages, none of which throws
//   input   (no relay: the page's WebSocket replaced by the test's own) the
//           join hello and its URL, a picture drawn and confirmed, a band
//           it cannot use answered by a request for a whole picture, player
//           2's keys, the mouse on the picture and a gamepad in the input
//           messages, messages of the wrong length ignored, each refusal and
//           the host gone in the line, Control+C leaving with a bye; the
//           table of codes as typed and pasted
//
//   node online.js WHAT
'use strict';
const path = require('path');
const {execFile} = require('child_process');
const rig = require('./rig');

const what = process.argv[2];
if (!['page', 'address', 'stream', 'input'].includes(what)) {
    for (const v of ['WEB_PORT', 'WEB_RELAY', 'WEB_ROOM', 'E2E_WINDOW', 'E2E_SCREEN', 'E2E_OUT', 'DISPLAY'])
        if (!process.env[v])
            rig.fail(`${v} is not set (run online.sh)`);
}
const out = process.env.E2E_OUT;
const room = process.env.WEB_ROOM;
const window_ = process.env.E2E_WINDOW;

function run(cmd, args) {
    return new Promise(resolve => execFile(cmd, args, {env: process.env}, (error, stdout, stderr) =>
        resolve({status: error ? (typeof error.code === 'number' ? error.code : 1) : 0, stdout, stderr})));
}
async function xdotool(...args) {
    const r = await run('xdotool', args);
    if (r.status)
        rig.fail(`xdotool ${args.join(' ')}: ${r.stderr}`);
}

// ---- the host's window -------------------------------------------------------

// Waits until the host's window shows the scene; its look, as RGB565.
async function hostSees(name, scene, seconds = 10) {
    const file = path.join(out, `host-${name}.ppm`);
    const r = await run(process.env.E2E_SCREEN, ['--window', window_, '--timeout', String(seconds), '--out', out,
                                                 '--name', `host-${name}`, '--save', file, 'wait', ...scene]);
    if (r.status)
        rig.fail(`waiting for the host's window to show ${name} (${scene.join(' ')}): ${r.stdout}${r.stderr}`);
    rig.log(`host: ${name}`);
    return rig.readPpm(file);
}
async function hostShows(scene) {
    return (await run(process.env.E2E_SCREEN, ['--window', window_, '--quiet', 'check', ...scene])).status === 0;
}
async function hostScores() {
    const r = await run(process.env.E2E_SCREEN, ['--window', window_, '--quiet', 'scores']);
    if (r.status)
        return null;
    return r.stdout.trim().split(/\s+/).map(Number);
}
async function hostTitle(re, seconds = 10) {
    const end = Date.now() + seconds * 1000;
    let title = '';
    while (Date.now() < end) {
        title = (await run('xdotool', ['getwindowname', window_])).stdout.trim();
        if (re.test(title))
            return title;
        await rig.sleep(50);
    }
    rig.fail(`the host's title is '${title}', expected ${re}`);
}
async function hostPress(key) {
    await xdotool('keydown', key, 'sleep', '0.06', 'keyup', key);
}

// ---- the guest's page --------------------------------------------------------

function joinUrl(base, code) {
    return `${base}index.html?relay=${encodeURIComponent(process.env.WEB_RELAY)}#join=${code}`;
}

// Waits until the page's canvas is `want` (RGB565), or is outside the
// blocks' lane (x 71..270) where `lane` is set: those fall on each side in
// its own time.
async function guestShows(game, name, want, lane = false, seconds = 10) {
    const end = Date.now() + seconds * 1000;
    let d;
    for (;;) {
        const got = await game.frame();
        const masked = lane ? got.map((p, i) => (i % rig.W >= 71 && i % rig.W <= 270 ? want[i] : p)) : got;
        d = rig.differences(masked, want);
        if (!d.n) {
            rig.log(`guest: ${name}, 0 pixels off the host's`);
            return;
        }
        if (Date.now() > end) {
            rig.writePpm(path.join(out, `guest-${name}.ppm`), got);
            rig.fail(`the page's canvas is not the host's ${name}: ${d.text} (guest-${name}.ppm in ${out})`);
        }
        await rig.sleep(50);
    }
}

// the page's one line below the picture
async function line(game) {
    return game.page.evaluate(() => document.getElementById('status').hidden ? ''
                                    : document.getElementById('status-text').textContent);
}
async function lineSays(game, re, what, seconds = 10) {
    await game.waitFor(`${what}: a line like ${re}`, seconds, async () => re.test(await line(game)));
    rig.log(`${what}: "${await line(game)}"`);
}

// the middle of pad cell (c, r) on the page
const cell = (f, c, r) => f.at(6 * c + 13, 6 * r + 33);

async function tapControl(f, name, id, ms = 80) {
    const p = await f.control(name);
    await f.down(id, p[0], p[1]);
    await rig.sleep(ms);
    await f.up(id);
}

async function guest(browser, base) {
    const game = await rig.open(browser, joinUrl(base, room), {viewport: rig.PHONE});
    await hostTitle(/player 2 is here/);
    await guestShows(game, 'menu', await hostSees('menu', ['menu', '0', '0']));
    // nothing of the program was asked for
    const files = await game.page.evaluate(() => performance.getEntriesByType('resource').map(e => e.name));
    const program = files.filter(f => /quarryclash\.(js|wasm|data)/.test(f));
    if (program.length)
        rig.fail(`the guest's page loaded ${program.join(', ')}`);
    // player 2's controls, and none of player 1's, for thumbs and clear of
    // the picture
    const g = await game.geometry();
    for (const name of rig.CONTROLS) {
        const box = await game.control(name);
        if (!!box !== ['X', 'Y', 'B', 'Menu'].includes(name))
            rig.fail(`the guest's page ${box ? 'shows' : 'does not show'} the on-screen ${name}`);
        if (box && (Math.min(box.width, box.height) < 44 || (box.left < g.left + g.width &&
                    g.left < box.left + box.width && box.top < g.top + g.height && g.top < box.top + box.height)))
            rig.fail(`the guest's ${name} is ${JSON.stringify(box)}, the picture ${JSON.stringify(g)}`);
    }
    if (Math.abs(g.width * 3 - 320 * 4) > 1e-2 || Math.abs(g.height * 3 - 240 * 4) > 1e-2)
        rig.fail(`the guest's canvas is ${g.width * 3} x ${g.height * 3} device pixels, not 4 x 320 x 240`);

    // player 1's pad from the host's pointer; a finger on the guest's picture
    // draws nothing there
    const f = game.fingers();
    await xdotool('mousemove', '--window', window_, '90', '85');
    await guestShows(game, 'pad1', await hostSees('pad1', ['pad1', '13,9']));
    await f.down(1, ...await cell(f, 45, 25));
    await rig.sleep(300);
    if (!await hostShows(['pad1', '13,9']))
        rig.fail('a finger on the guest\'s picture changed player 1\'s pad');
    // the host's X: player 2's pad takes the finger's cell
    await hostPress('x');
    await guestShows(game, 'pad2-first', await hostSees('pad2-first', ['pad2', '45,25']));
    // a stroke by the finger, cell by cell (again slower if the host's pass
    // missed one)
    const stroke = [];
    for (let i = 1; i <= 20; i++)
        stroke.push([45 - i, 25 - Math.floor(i / 2)]);
    const grid2 = ['45,25', ...stroke.map(c => c.join(','))].join(' ');
    for (const dwell of [40, 120]) {
        for (const [c, r] of stroke) {
            await f.move(1, ...await cell(f, c, r));
            await rig.sleep(dwell);
        }
        if (await hostShows(['pad2', grid2]))
            break;
        rig.log('a cell of the stroke is not drawn yet: again, slower');
    }
    await f.up(1);
    await guestShows(game, 'pad2', await hostSees('pad2', ['pad2', grid2]));

    // Y: the battle, player 2 going up, player 1 down; X brings player 2
    // down beside player 1
    await tapControl(f, 'Y', 2);
    await guestShows(game, 'battle', await hostSees('battle', ['battle', '210', '0', '13,9', grid2, '0', '0']), true);
    await tapControl(f, 'X', 3, 150);
    await guestShows(game, 'battle-bottom', await hostSees('battle-bottom', ['battle', '210', '210', '13,9', grid2,
                                                                              '0', '0']), true);
    // B until player 2 has won: five shots at a time while it cannot, then
    // one at a time, each until it has scored
    let p2 = 0, shots = 0;
    while (!await hostShows(['victory', '2'])) {
        const burst = p2 + 5 * 50 <= 999 ? 5 : 1;
        for (let i = 0; i < burst; i++) {
            await tapControl(f, 'B', 4, 70);
            await rig.sleep(70);
        }
        shots += burst;
        if (shots > 200)
            rig.fail(`player 2 fired ${shots} shots and has only ${p2} points`);
        // (a shot crosses the screen in a second or two, slower on a loaded machine)
        const end = Date.now() + 15000;
        for (;;) {
            if (await hostShows(['victory', '2']))
                break;
            const s = await hostScores();
            if (s && s[1] !== p2) {
                p2 = s[1];
                if (burst === 5)
                    await rig.sleep(1500);  // the burst's last shots land
                break;
            }
            if (Date.now() > end) {
                await run(process.env.E2E_SCREEN, ['--window', window_, '--out', out, '--name', 'host-no-score',
                                                   'check', 'victory', '2']);
                rig.fail(`a shot of player 2 did not score in 15 s (points ${s}; host-no-score-*.ppm in ${out})`);
            }
            await rig.sleep(50);
        }
        const now = await hostScores();
        if (now)
            p2 = now[1];
    }
    rig.log(`player 2 won after ${shots} shots`);
    await guestShows(game, 'victory', await hostSees('victory', ['victory', '2']));

    // Menu leaves the room; the host waits for a guest again
    await tapControl(f, 'Menu', 5);
    await lineSays(game, /^You have left room /, 'Menu');
    await hostTitle(/waiting for player 2/);
}

async function faults(browser, base) {
    const game = await rig.open(browser, joinUrl(base, room), {viewport: rig.PHONE});
    await guestShows(game, 'menu', await hostSees('menu', ['menu', '0', '0']));
    const cdp = await game.page.target().createCDPSession();
    const network = offline => cdp.send('Network.emulateNetworkConditions',
                                        {offline, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
    await cdp.send('Network.enable');
    // (the host may hear of it only once the network is back: a close
    // cannot go out while it is away)
    await network(true);
    await lineSays(game, /connection is lost|needs a connection/, 'the network cut');
    await rig.sleep(5000);
    // while it is away the host moves on: the picture that comes back is new
    await xdotool('mousemove', '--window', window_, '90', '115');
    const info = await hostSees('info', ['info']);
    await network(false);
    await hostTitle(/player 2 is here/, 15);
    await guestShows(game, 'info after the cut', info, false, 15);
    if (!/^Room .*: (the host is (here|back)|relay is back)/.test(await line(game)))
        rig.fail(`the page says "${await line(game)}" once joined again`);

    await game.page.reload();
    await hostTitle(/player 2 is here/, 15);
    await guestShows(game, 'info after a reload', info);

    // a second guest: the room is full
    const second = await rig.open(browser, joinUrl(base, room));
    await lineSays(second, /already has its guest/, 'a second guest');
    await guestShows(game, 'info beside the second guest', info);
    // a code that no room has
    const code = room === '2222-2222' ? '3333-3333' : '2222-2222';
    const wrong = await rig.open(browser, joinUrl(base, code));
    await lineSays(wrong, new RegExp(`^No room has the code ${code}`), 'a code of no room');
    // the host quits
    // the pointer in the window gives it the keys (no window manager): a key
    // sent to the window itself (XSendEvent) once failed on a busy server
    await xdotool('mousemove', '--window', window_, '315', '235');
    await xdotool('key', 'ctrl+c');
    await lineSays(game, /^The host has left the game\.$/, 'the host gone');
}

async function formOf(browser, url, options) {
    const game = await rig.open(browser, url, options);
    await game.waitFor('the first frames', 20, async () => (await game.framesPresented()) > 0);
    return game;
}
// Tab from the button before it (the canvas keeps its keys for the game) to
// the field named "Room code to join", type, Enter.
async function typeCode(game, text) {
    const page = game.page;
    await page.focus('#fullscreen');
    for (let i = 0; i < 6; i++) {
        await page.keyboard.press('Tab');
        const name = await page.evaluate(() => {
            const e = document.activeElement;
            return e && e.labels && e.labels.length ? e.labels[0].textContent : '';
        });
        if (name === 'Room code to join')
            break;
        if (i === 5)
            rig.fail('the field for a room code is not reached by Tab');
    }
    // over what the field held
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyA');
    await page.keyboard.up('Control');
    await page.keyboard.press('Backspace');
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
}

// action() makes the page load again; waits for the new document
async function reloaded(game, action) {
    await game.page.evaluate(() => { window.oldDocument = true; });
    await action();
    await game.waitFor('the page to load again', 10, async () => {
        try {
            return await game.page.evaluate(() => !window.oldDocument && document.readyState === 'complete');
        } catch (e) {
            return false;  // between the two documents
        }
    });
}

// typed or pasted in the field: the fragment it joins, or its line
const CODES = [
    ['   k7qm-4xpa', '#join=K7QM4XPA'],       // leading spaces: the whole code kept
    ['K7QM 4XPA', '#join=K7QM4XPA'],          // a space for the dash
    [' k7 qm4 XPA ', '#join=K7QM4XPA'],       // spaces anywhere, either case
    ['http://127.0.0.1:9/index.html?relay=ws%3A%2F%2Fexample%2Frelay#join=K7QM4XPA', '#join=K7QM4XPA'],
    ['K7QM-0XPA', /^"K7QM-0XPA" is not a room code: codes have no 0, O, 1 or I/],
    ['k7qm-ixpa', /codes have no 0, O, 1 or I/],
    ['K7QM-4XP', /is not a room code: a code is 8 letters and digits/],
    ['http://127.0.0.1:9/index.html#join=%E0%A4%A', /^The room code in this link cannot be read/]
];

async function pageTest(browser, base) {
    const url = `${base}index.html`;
    // a code that is none: told so, and the page plays on
    let game = await formOf(browser, url);
    const play = await game.page.$('::-p-aria([name="Play online"][role="button"])');
    if (!play)
        rig.fail('no button named "Play online"');
    const placeholder = await game.page.$eval('#join-code', i => i.placeholder);
    if (!/[0-9A-Z]{4}-[0-9A-Z]{4}/.test(placeholder) || !/host/.test(placeholder))
        rig.fail(`the code field's placeholder "${placeholder}" does not say what to type`);
    await typeCode(game, 'K7QM-4XP');
    await lineSays(game, /is not a room code/, 'a code of 7 symbols');
    if (new URL(game.page.url()).hash)
        rig.fail(`a code that is none went to ${game.page.url()}`);
    // a typed code, in small letters without the dash: the page joins it
    // (no relay answers at this server: the page keeps trying)
    // (no relay answers at this server: the page says so as a hosting page does)
    await reloaded(game, () => typeCode(game, 'k7qm4xpa'));
    await game.waitFor('the join link', 10, async () => new URL(game.page.url()).hash === '#join=K7QM4XPA');
    await lineSays(game, /^(Joining room K7QM-4XPA|The relay at ws:.* cannot be reached)/, 'a typed code');
    // codes as people type and paste them
    for (const [typed, want] of CODES) {
        game = await formOf(browser, url);
        if (typeof want === 'string') {
            await reloaded(game, () => typeCode(game, typed));
            await game.waitFor(`${JSON.stringify(typed)} joining`, 10,
                               async () => new URL(game.page.url()).hash === want)
                .catch(() => rig.fail(`${JSON.stringify(typed)} went to ${game.page.url()}, not ${want}`));
            rig.log(`typed ${JSON.stringify(typed)}: ${want}`);
        } else {
            await typeCode(game, typed);
            await lineSays(game, want, `typed ${JSON.stringify(typed)}`);
            if (new URL(game.page.url()).hash)
                rig.fail(`${JSON.stringify(typed)} went to ${game.page.url()}`);
        }
        await game.page.close();
    }
    // no code: hosting
    game = await formOf(browser, url);
    await reloaded(game, () => typeCode(game, ''));
    await game.waitFor('#host', 10, async () => new URL(game.page.url()).hash === '#host');
    rig.log('no code: #host');
    // offline: the line, and the game plays on
    game = await formOf(browser, url);
    const cdp = await game.page.target().createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {offline: true, latency: 0, downloadThroughput: -1,
                                                         uploadThroughput: -1});
    await typeCode(game, 'K7QM-4XPA');
    await lineSays(game, /^Online play needs a connection/, 'offline');
    const before = await game.framesPresented();
    await game.waitFor('the game to go on offline', 10, async () => (await game.framesPresented()) > before + 5);

    // the room of a hosting page: its code by name, the link, Share
    for (const sheet of [true, false]) {
        game = await formOf(browser, url);
        // the system's sheet, or none and the clipboard, both as the test's own
        await game.page.evaluate(s => {
            window.shared = [];
            const keep = what => { window.shared.push(what); return Promise.resolve(); };
            Object.defineProperty(navigator, 'share', {value: s ? keep : undefined, configurable: true});
            Object.defineProperty(navigator, 'clipboard', {value: {writeText: text => keep({url: text})},
                                                           configurable: true});
        }, sheet);
        await game.page.evaluate(() => window.qcOnlineRoom('K7QM-4XPA'));
        const shown = await game.page.$('::-p-aria([name="Room code"])');
        const text = shown && await shown.evaluate(e => e.textContent);
        if (text !== 'K7QM-4XPA')
            rig.fail(`the element named "Room code" says ${JSON.stringify(text)}`);
        const link = await game.page.$eval('#room-link', a => a.href);
        if (link !== `${base}index.html#join=K7QM4XPA`)
            rig.fail(`the join link is ${link}`);
        const share = await game.page.$('::-p-aria([name="Share"][role="button"])');
        await share.focus();
        await game.page.keyboard.press('Enter');
        await game.waitFor('Share', 5, async () => (await game.page.evaluate(() => window.shared.length)) === 1);
        const got = await game.page.evaluate(() => window.shared[0].url);
        if (got !== link)
            rig.fail(`Share gave ${got}, not the join link`);
        if (!sheet)
            await lineSays(game, /is copied/, 'Share without a sheet');
        rig.log(`Share ${sheet ? 'through the sheet' : 'to the clipboard'}: ${got}`);
    }
    // a sheet that fails: closed by the player (AbortError), nothing more;
    // any other failure, the link copied, or shown where copying fails too
    const SHEET_FAILS = [
        ['AbortError', true, null],
        ['NotAllowedError', true, /^The link to join room K7QM-4XPA is copied\.$/],
        ['DataError', false, new RegExp(`^Send this link to the other player: ${base}index\\.html#join=K7QM4XPA$`)]
    ];
    for (const [error, clipboard, want] of SHEET_FAILS) {
        game = await formOf(browser, url);
        await game.page.evaluate((error, clipboard) => {
            window.copied = [];
            Object.defineProperty(navigator, 'share', {configurable: true,
                value: () => Promise.reject(new DOMException('the sheet failed', error))});
            Object.defineProperty(navigator, 'clipboard', {configurable: true, value: {writeText: text => {
                window.copied.push(text);
                return clipboard ? Promise.resolve() : Promise.reject(new DOMException('no', 'NotAllowedError'));
            }}});
        }, error, clipboard);
        await game.page.evaluate(() => window.qcOnlineRoom('K7QM-4XPA'));
        await game.page.click('#room-share');
        if (want) {
            await lineSays(game, want, `the sheet failing with ${error}`);
        } else {
            await rig.sleep(300);
            const said = await line(game), copied = await game.page.evaluate(() => window.copied.length);
            if (said || copied)
                rig.fail(`the sheet closed by the player: the line "${said}", ${copied} copies`);
            rig.log(`the sheet failing with ${error}: nothing more`);
        }
        await game.page.close();
    }
}

// The page follows its address, with no relay (none answers at this
// server): a join link arriving in an open tab joins, as a load would; a
// link whose code cannot be decoded gets a line; offline, #host and #join=
// say that online play needs a connection and the game plays here.
async function addressTest(browser, base) {
    const url = `${base}index.html`;
    let game = await formOf(browser, url);
    await reloaded(game, () => game.page.evaluate(() => { location.hash = 'join=K7QM4XPA'; }));
    await game.page.waitForFunction(() => window.qcPage && window.qcPage.guest === true, {timeout: 5000})
        .catch(() => rig.fail('a join link arriving in an open tab did not make it a guest'));
    await lineSays(game, /^(Joining room K7QM-4XPA|The relay at ws:.* cannot be reached)/, 'a join link arriving');
    await game.page.close();

    const errors = [];
    game = await rig.open(browser, `${url}#join=%E0%A4%A`);
    game.page.on('pageerror', e => errors.push(e.message));
    await lineSays(game, /^The room code in this link cannot be read/, '#join=%E0%A4%A');
    if (errors.length)
        rig.fail(`#join=%E0%A4%A: ${errors.join('; ')}`);
    await game.page.close();

    // offline, the page from its worker
    game = await formOf(browser, url);
    await game.waitFor('the worker', 30, () => game.page.evaluate(() => !!navigator.serviceWorker.controller));
    const cdp = await game.page.target().createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {offline: true, latency: 0, downloadThroughput: -1,
                                                         uploadThroughput: -1});
    for (const fragment of ['#host', '#join=K7QM4XPA']) {
        await game.page.goto(`${url}${fragment}`);
        await game.page.reload();
        await lineSays(game, /^Online play needs a connection/, `offline ${fragment}`);
        await game.waitFor(`offline ${fragment}: the game's frames`, 20,
                           async () => (await game.framesPresented()) > 10);
        const s = await game.status();
        const ended = await game.page.evaluate(() => !document.getElementById('again').hidden);
        if (ended || !/^Online play needs a connection/.test(s.status))
            rig.fail(`offline ${fragment}: the page says "${s.status}"${ended ? ', ended' : ''}`);
        rig.log(`offline ${fragment}: "${s.status}", the game plays here`);
    }
}

// A band as online/picture.cpp makes it: rows first.. of pic XOR base.
function band(seq, base, first, rows, pic, basePic, {flags, stream} = {}) {
    const raw = Buffer.alloc(rows * rig.W * 2);
    for (let i = 0; i < rows * rig.W; i++)
        raw.writeUInt16LE(pic[first * rig.W + i] ^ (basePic ? basePic[first * rig.W + i] : 0), 2 * i);
    const z = stream || require('zlib').deflateSync(raw, {level: 1});
    const head = Buffer.alloc(12);
    head[0] = 0x20;
    head.writeUInt32LE(seq, 1);
    head.writeUInt32LE(base, 5);
    head[9] = flags !== undefined ? flags : (first + rows === rig.H ? 1 : 0);
    head[10] = first;
    head[11] = rows;
    return Buffer.concat([head, z]);
}

async function streamTest(browser, base) {
    const game = await rig.open(browser, `${base}index.html`);
    const page = game.page;
    await page.waitForFunction(() => window.qcPage && window.qcPage.guestStream);
    const picture = seed => {
        const p = new Uint16Array(rig.W * rig.H);
        let x = seed;
        for (let i = 0; i < p.length; i++) {
            x = (x * 1103515245 + 12345) >>> 0;
            p[i] = (i % 97 < 60) ? seed * 31 : x >>> 16;  // runs and noise
        }
        return p;
    };
    const [a, b, c] = [picture(1), picture(2), picture(3)];
    // takes the bands in a fresh screen (or the last one, keep), gives each
    // result and the shown picture's seq and hash
    async function take(bands, keep = false) {
        return page.evaluate(async (list, keep) => {
            const s = window.qcPage.guestStream;
            if (!keep || !window.testScreen)
                window.testScreen = s.newScreen();
            const results = [];
            for (const b64 of list) {
                const bin = atob(b64), bytes = new Uint8Array(bin.length);
                for (let i = 0; i < bin.length; i++)
                    bytes[i] = bin.charCodeAt(i);
                results.push(await s.takeBand(window.testScreen, bytes));
            }
            const shown = s.newest(window.testScreen);
            let h = 0;
            if (shown)
                for (let i = 0; i < shown.pixels.length; i++)
                    h = (Math.imul(h, 31) + shown.pixels[i]) >>> 0;
            return {results, seq: shown ? shown.seq : 0, hash: h};
        }, bands.map(x => Buffer.from(x).toString('base64')), keep);
    }
    const hash = p => {
        let h = 0;
        for (let i = 0; i < p.length; i++)
            h = (Math.imul(h, 31) + p[i]) >>> 0;
        return h;
    };
    const expectTaken = (got, results, seq, pic, what) => {
        if (got.results.join(' ') !== results.join(' ') || got.seq !== seq || (pic && got.hash !== hash(pic)))
            rig.fail(`${what}: ${got.results.join(' ')}, picture ${got.seq}, expected ${results.join(' ')}, ` +
                     `picture ${seq}${pic && got.hash !== hash(pic) ? ' (its pixels differ)' : ''}`);
        rig.log(`${what}: ${got.results.join(' ')}`);
    };
    const whole = band(1, 0, 0, 240, a);
    expectTaken(await take([whole]), ['complete'], 1, a, 'a whole picture');
    expectTaken(await take([whole, band(2, 1, 0, 240, b, a), band(3, 1, 0, 120, c, a), band(3, 1, 120, 120, c, a)]),
                ['complete', 'complete', 'partial', 'complete'], 3, c, 'changes against kept pictures, in two bands');
    // four more pictures: the oldest (1) is no longer kept
    const later = [whole];
    for (let n = 2; n <= 5; n++)
        later.push(band(n, n - 1, 0, 240, n % 2 ? a : b, n % 2 ? b : a));
    later.push(band(6, 1, 0, 240, c, a));
    expectTaken(await take(later), ['complete', 'complete', 'complete', 'complete', 'complete', 'unknown-base'], 5,
                a, 'a change against a picture no longer kept');

    const raw = require('zlib').deflateSync(Buffer.alloc(240 * 640), {level: 1});
    // 61 kB of stream, a thousand times what its rows hold
    const bomb = band(2, 0, 0, 240, b, null, {stream: require('zlib').deflateSync(Buffer.alloc(60 << 20), {level: 9})});
    const damaged = [
        ['shorter than its header', whole.subarray(0, 11)],
        ['another type', Buffer.concat([Buffer.from([0x21]), whole.subarray(1)])],
        ['seq 0', band(0, 0, 0, 240, a)],
        ['unknown flags', band(2, 0, 0, 240, a, null, {flags: 3})],
        ['no rows', band(2, 0, 0, 0, a, null, {stream: raw, flags: 0})],
        ['rows past the picture', band(2, 0, 200, 41, a, null, {stream: raw})],
        ['a last flag before the end', band(2, 0, 0, 120, a, null, {flags: 1})],
        ['no last flag at the end', band(2, 0, 0, 240, a, null, {flags: 0})],
        ['an older picture', band(1, 0, 0, 240, b)],
        ['a second band with no first', band(2, 0, 120, 120, b)],
        ['a stream cut short', whole.subarray(0, whole.length - 9)],
        ['a byte after the stream', Buffer.concat([band(2, 0, 0, 240, b), Buffer.from([0])])],
        ['a stream of more rows', band(2, 0, 0, 120, b, null, {stream: raw, flags: 0})],
        ['a stream of fewer rows', band(2, 0, 0, 240, b, null, {stream: require('zlib').deflateSync(Buffer.alloc(100))})],
        ['raw deflate, no zlib header', band(2, 0, 0, 240, b, null, {stream: require('zlib').deflateRawSync(
            Buffer.alloc(240 * 640))})],
        ['over 64 KiB', Buffer.concat([band(2, 0, 0, 240, b), Buffer.alloc(65536)])],
        ['a stream that inflates to 60 MiB', bomb]
    ];
    for (const [what, bytes] of damaged)
        expectTaken(await take([whole, bytes], false), ['complete', 'bad'], 1, a, what);
    // bands like that, 5 a second for 2 s: the page goes on answering (its
    // timers late by no more than a frame or so; logged, not judged here)
    const late = await page.evaluate(async (b64) => {
        const s = window.qcPage.guestStream, bin = atob(b64), bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++)
            bytes[i] = bin.charCodeAt(i);
        let worst = 0, last = performance.now(), ticking = true;
        (function tick() {
            const now = performance.now();
            worst = Math.max(worst, now - last - 10);
            last = now;
            if (ticking)
                setTimeout(tick, 10);
        })();
        const results = [];
        for (let i = 0; i < 10; i++) {
            results.push(await s.takeBand(s.newScreen(), bytes));
            await new Promise(r => setTimeout(r, 200));
        }
        ticking = false;
        return {worst: Math.round(worst), results: results.join(' ')};
    }, bomb.toString('base64'));
    if (late.results !== Array(10).fill('bad').join(' '))
        rig.fail(`bands that inflate to 60 MiB: ${late.results}`);
    rig.log(`10 bands that inflate to 60 MiB, 5 a second: all bad, a 10 ms timer at most ${late.worst} ms late`);
    // a band of a picture given up: the next one starts clean
    expectTaken(await take([whole, band(2, 1, 0, 120, b, a), band(2, 1, 130, 110, b, a), band(3, 0, 0, 240, c)]),
                ['complete', 'partial', 'bad', 'complete'], 3, c, 'a gap between bands, then a whole picture');

    // mutated and random messages: results only, never a throw; and a whole
    // picture taken after them
    const rnd = (() => { let x = 7; return n => ((x = (x * 1103515245 + 12345) >>> 0) >>> 8) % n; })();
    const junk = [];
    for (let i = 0; i < 3000; i++) {
        const m = Buffer.from(i % 3 ? whole : band(2, 1, 0, 240, b, a));
        if (i % 5 === 0) {
            junk.push(Buffer.from(Array.from({length: rnd(64)}, () => rnd(256))));
            continue;
        }
        for (let k = 1 + rnd(4); k > 0; k--)
            m[rnd(m.length)] = rnd(256);
        junk.push(i % 7 === 0 ? m.subarray(0, rnd(m.length)) : m);
    }
    for (let i = 0; i < junk.length; i += 300) {
        const got = await take(junk.slice(i, i + 300), true);
        for (const r of got.results)
            if (!['partial', 'complete', 'bad', 'unknown-base'].includes(r))
                rig.fail(`a mutated band gave ${r}`);
    }
    const seq = (await take([], true)).seq;
    expectTaken(await take([band(seq + 1, 0, 0, 240, c)], true), ['complete'], seq + 1, c,
                '3000 mutated and random messages, then a whole picture');
}

// ---- the benchmark (ports/web/bench-guest.sh), not a test ----------------------

// Input to picture: a finger moved to a new cell of player 2's pad, from the
// page's pointer event to the first picture drawn after it (which is the
// host's answer: nothing else changes on the pad); and the page's CPU a
// second of the battle (DevTools' TaskDuration, the main thread's busy
// time), with the pictures a second, at each CPU slow-down.
async function bench(browser, base) {
    const game = await rig.open(browser, joinUrl(base, room), {viewport: rig.PHONE, before: () => {
        window.benchDrawn = [];
        window.benchInput = [];
        const put = CanvasRenderingContext2D.prototype.putImageData;
        CanvasRenderingContext2D.prototype.putImageData = function (...args) {
            put.apply(this, args);
            window.benchDrawn.push(performance.now());
        };
        addEventListener('pointermove', () => window.benchInput.push(performance.now()), true);
    }});
    const page = game.page;
    await guestShows(game, 'menu', await hostSees('menu', ['menu', '0', '0']));
    await xdotool('mousemove', '--window', window_, '90', '85');
    await hostSees('pad1', ['pad1', '13,9']);
    const f = game.fingers();
    await f.down(1, ...await cell(f, 2, 2));
    await rig.sleep(200);
    await hostPress('x');
    await hostSees('pad2', ['pad2', '2,2']);
    const cdp = await page.target().createCDPSession();
    await cdp.send('Performance.enable');
    const metric = async name => (await cdp.send('Performance.getMetrics')).metrics.find(m => m.name === name).value;
    const pct = (v, q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
    const rows = [];
    let n = 3;
    for (const rate of [1, 4]) {
        await cdp.send('Emulation.setCPUThrottlingRate', {rate});
        const lat = [];
        for (let i = 0; i < 40; i++, n++) {
            await page.evaluate(() => { window.benchInput = []; window.benchDrawn = []; });
            await f.move(1, ...await cell(f, 2 + n % 40, 2 + Math.floor(n / 40) % 30));
            await rig.sleep(300);
            const [input, drawn] = await page.evaluate(() => [window.benchInput[0], window.benchDrawn[0]]);
            if (input !== undefined && drawn !== undefined && drawn > input)
                lat.push(drawn - input);
        }
        lat.sort((a, b) => a - b);
        rows.push({rate, lat});
    }
    await f.up(1);
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 1});
    await tapControl(f, 'Y', 2);
    await rig.sleep(1500);  // the battle under way, its blocks falling
    for (const r of rows) {
        await cdp.send('Emulation.setCPUThrottlingRate', {rate: r.rate});
        await rig.sleep(1000);
        const t0 = await metric('TaskDuration'), s0 = await metric('ScriptDuration'), p0 = await game.framesPresented();
        const w0 = Date.now();
        await rig.sleep(10000);
        const secs = (Date.now() - w0) / 1000;
        r.cpu = (await metric('TaskDuration') - t0) / secs;
        r.script = (await metric('ScriptDuration') - s0) / secs;
        r.pictures = (await game.framesPresented() - p0) / secs;
    }
    console.log('| CPU slowed | input to picture, ms: p50 / p90 / max (n) | battle: main thread busy, s a s | ' +
                'of it script | pictures a s |');
    console.log('|---|---|---|---|---|');
    for (const r of rows)
        console.log(`| ${r.rate}x | ${pct(r.lat, 0.5).toFixed(1)} / ${pct(r.lat, 0.9).toFixed(1)} / ` +
                    `${r.lat[r.lat.length - 1].toFixed(1)} (${r.lat.length}) | ${r.cpu.toFixed(3)} | ` +
                    `${r.script.toFixed(3)} | ${r.pictures.toFixed(1)} |`);
}

// The page's WebSocket, replaced before its scripts run: what it sends is
// kept, and deliver() hands it a message as from the relay.
function fakeSocket() {
    window.sent = [];
    window.sockets = [];
    window.WebSocket = class {
        constructor(url) {
            this.url = url;
            this.readyState = 0;
            window.sockets.push(this);
            setTimeout(() => {
                this.readyState = 1;
                if (this.onopen)
                    this.onopen();
            }, 0);
        }
        send(b) {
            const m = Array.from(new Uint8Array(b.buffer || b));
            window.sent.push(m);
            // the relay's answer to a keep-alive, so that the page does
            // not give this socket up
            if (m[0] === 0x10 && this.onmessage)
                setTimeout(() => this.onmessage({data: Uint8Array.from([0x88, ...m.slice(1)]).buffer}), 0);
        }
        close() {
            this.readyState = 3;
        }
    };
}
async function deliver(game, bytes) {
    await game.page.evaluate(b64 => {
        const s = window.sockets[window.sockets.length - 1];
        s.onmessage({data: Uint8Array.from(atob(b64), c => c.charCodeAt(0)).buffer});
    }, Buffer.from(bytes).toString('base64'));
}
async function lastSent(game, type) {
    return game.page.evaluate(t => {
        const m = window.sent.filter(x => x[0] === t);
        return m.length ? m[m.length - 1] : null;
    }, type);
}
// waits until the newest input message is `want` (buttons, pointer, x, y)
async function inputIs(game, want, what) {
    let got = null;
    await game.waitFor(`${what}: input ${want.join(' ')}`, 5, async () => {
        const m = await lastSent(game, 0x30);
        got = m && [m[5], m[6], m[7] | m[8] << 8, m[9] | m[10] << 8];
        return got && got.join(' ') === want.join(' ');
    }).catch(() => rig.fail(`${what}: the input is ${got && got.join(' ')}, expected ${want.join(' ')}`));
    rig.log(`${what}: buttons ${want[0]}, pointer ${want[1]} at ${want[2]},${want[3]}`);
}

// Codes as people type and paste them, read by the guest's script as the
// programs read them (tests/online_protocol.cpp has the same cases): the
// code, or the start of what the line says is wrong.
const TYPED = [
    ['K7QM-4XPA', 'K7QM4XPA'], ['k7qm-4xpa', 'K7QM4XPA'], ['K7QM4XPA', 'K7QM4XPA'], ['  K7QM-4XPA ', 'K7QM4XPA'],
    ['K7QM 4XPA', 'K7QM4XPA'], [' k7 qm - 4x pa\t\n', 'K7QM4XPA'],
    ['http://example.org/#join=K7QM4XPA', 'K7QM4XPA'],
    ['https://example.org/?relay=wss%3A%2F%2Fr.example.org#join=k7qm-4xpa', 'K7QM4XPA'],
    ['#join=K7QM%2D4XPA', 'K7QM4XPA'],
    ['#join=%E0%A4%A', /cannot be read/], ['#join=%zz', /cannot be read/], ['#join=', /8 letters and digits/],
    ['http://12', /no 0, O, 1 or I/], ['K7QM--4XPA', /8 letters/], ['K7Q-M4XPA', /8 letters/],
    ['K7QM-4XP', /8 letters/], ['K7QM-4XPAB', /8 letters/], ['K7QM-4XP0', /no 0, O, 1 or I/],
    ['K7QM-4XPO', /no 0, O, 1 or I/], ['K7QM-4XP1', /no 0, O, 1 or I/], ['k7qm-4xpi', /no 0, O, 1 or I/],
    ['', /8 letters/], ['K7QM-4XP\u00e4', /8 letters/]
];
async function typedCodes(game) {
    const got = await game.page.evaluate(t => t.map(text => window.qcPage.readCode(text)), TYPED.map(c => c[0]));
    TYPED.forEach(([text, want], i) => {
        const g = got[i];
        if (typeof want === 'string' ? g.code !== want : !(g.why && want.test(g.why)))
            rig.fail(`'${text}' is read as ${JSON.stringify(g)}, expected ${want}`);
    });
    rig.log(`${TYPED.length} codes as typed and pasted read as the programs read them`);
}

async function inputTest(browser, base) {
    const url = `${base}index.html#join=k7qm-4xpa`;
    const game = await rig.open(browser, url, {before: fakeSocket});
    await typedCodes(game);
    await game.waitFor('the join hello', 5, async () => !!await lastSent(game, 0x02));
    const hello = await lastSent(game, 0x02);
    const where = await game.page.evaluate(() => window.sockets[0].url);
    if (hello.join(' ') !== [2, 2, 0, ...Buffer.from('K7QM4XPA')].join(' ') ||
        where !== `${base.replace('http:', 'ws:')}relay?room=K7QM4XPA`)
        rig.fail(`the hello is ${hello} to ${where}`);
    await deliver(game, [0x84]);
    const pic = new Uint16Array(rig.W * rig.H).map((_, i) => (i * 2654435761) >>> 20);
    await deliver(game, band(1, 0, 0, 240, pic));
    await game.waitFor('the confirmation', 5, async () => (await lastSent(game, 0x21) || []).join(' ') === '33 1 0 0 0');
    const d = rig.differences(await game.frame(), pic);
    if (d.n)
        rig.fail(`the picture on the canvas: ${d.text}`);
    rig.log('a whole picture: drawn and confirmed');
    await deliver(game, band(2, 9, 0, 240, pic, pic));
    await game.waitFor('the request for a whole picture', 5, async () => !!await lastSent(game, 0x22));
    rig.log('a change against a picture it never had: a whole one asked for');

    await inputIs(game, [0, 0, 0, 0], 'nothing held');
    const keys = [['KeyX', 1], ['KeyD', 3], ['KeyC', 7]];
    for (const [k, bits] of keys) {
        await game.page.keyboard.down(k);
        await inputIs(game, [bits, 0, 0, 0], k);
    }
    for (const [k] of keys)
        await game.page.keyboard.up(k);
    await inputIs(game, [0, 0, 0, 0], 'the keys let go');
    await game.move(319, 239);
    await inputIs(game, [0, 1, 319, 239], 'the mouse over the last pixel');
    await game.move(100, 50);
    await game.page.mouse.down();
    await inputIs(game, [0, 3, 100, 50], 'its button down');
    await game.page.mouse.up();
    await inputIs(game, [0, 1, 100, 50], 'and up');
    const g = await game.geometry();
    await game.page.mouse.move(g.left + g.width + 5, g.top + 10);
    await inputIs(game, [0, 0, 0, 0], 'the mouse off the picture');
    // a standard gamepad with its B (1) and A (2: player 1's, nothing here) held
    await game.page.evaluate(() => {
        const buttons = Array.from({length: 17}, (_, i) => ({pressed: i === 1 || i === 2, value: 0}));
        navigator.getGamepads = () => [{id: 'test pad', index: 0, connected: true, mapping: 'standard', buttons,
                                        axes: [0, 0, 0, 0]}];
        window.dispatchEvent(new Event('gamepadconnected'));
    });
    await inputIs(game, [4, 0, 0, 0], 'a gamepad\'s B and A');
    await game.page.evaluate(() => { navigator.getGamepads = () => []; });
    await inputIs(game, [0, 0, 0, 0], 'the gamepad gone');
    // wrong lengths and unknown types change nothing
    for (const m of [[0x84, 0], [0x85, 0], [0x31], [0x8f, 3, 1], [0x8f, 3, 1, 0, 0], [0x7f], [0x20]])
        await deliver(game, m);
    await rig.sleep(200);
    if (!/^Room K7QM-4XPA: /.test(await line(game)))
        rig.fail(`messages of the wrong length gave the line "${await line(game)}"`);
    rig.log('messages of the wrong length: nothing');
    await game.page.focus('#screen');
    await game.page.keyboard.down('Control');
    await game.page.keyboard.press('KeyC');
    await game.page.keyboard.up('Control');
    await lineSays(game, /^You have left room K7QM-4XPA/, 'Control+C');
    if ((await lastSent(game, 0x31) || []).join(' ') !== '49 0')
        rig.fail('no bye on leaving');

    // the lines: each refusal at the start, and the host gone
    const LINES = [
        [[0x8f, 2, 2, 0], /another version of online play/],
        [[0x8f, 3, 1, 0], /^No room has the code K7QM-4XPA/],
        [[0x8f, 4, 1, 0], /^The room K7QM-4XPA already has its guest/],
        [[0x8f, 6, 1, 0], /^Too many attempts/],
        [[0x8f, 200, 1, 0], /refused .*reason 200/],
        [[0x85], /^The host has left the game/],
        [[0x31, 0], /^The host has left the game/]
    ];
    for (const [m, re] of LINES) {
        const page = await rig.open(browser, url, {before: fakeSocket});
        await page.waitFor('the join hello', 5, async () => !!await lastSent(page, 0x02));
        if (m[0] !== 0x8f)
            await deliver(page, [0x84]);
        await deliver(page, m);
        await lineSays(page, re, `message ${m.join(' ')}`);
        await page.page.close();
    }
}

rig.run(`online_${what}`, async () => {
    const tests = {guest, faults, page: pageTest, address: addressTest, stream: streamTest, bench, input: inputTest};
    if (!tests[what])
        rig.fail(`unknown test '${what}'`);
    const base = await rig.serve(rig.unpackRelease(), +process.env.WEB_PORT || 0);
    const browser = await rig.launch();
    await tests[what](browser, base);
});
