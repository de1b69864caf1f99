// A whole game in the browser, pass by pass: the recording of
// tests/data/game_replay_web.txt (the format of tests/data/game_replay.txt)
// played into the web program through real DOM events on its canvas, from
// the menu through both pads and a battle to victory, back to the menu, to
// the next game's blank pads, and out with Control+C.
//
// The game runs one pass at a time: the page holds it in the SDL_Delay
// after each frame until Module.frameLimit is raised (src/timer/emscripten
// of the web SDL). A pass drains the events queued before it, but samples
// the keys as the events before the previous pass left them, so a pass's
// buttons go in one pass early (as they would reach a player's program
// too: a key pressed during a pass counts from the next). The first pass
// runs before the page can hold the program: it takes no input.
//
// Each named frame is hashed as the replay test hashes the Linux build's
// screen (FNV-1a over the RGB565 rows). Emscripten's rand (musl's) is not
// glibc's, so the blocks fall elsewhere and the battle lasts otherwise: the
// recording is the web build's own. Frames that no block can reach must be
// the Linux build's: a name that is also in game_replay.txt must have the
// same hash there, except the frames the recording names as its own.
//
// WEB_INPUT=touch plays the same game on an emulated phone by touch alone,
// through the same frames: each move is a tap of the picture, each stroke a
// finger drawn over it (down where it starts, one move a pass, up when
// another stroke or a tap follows), each held button a finger of its own on
// the on-screen control (so Left and B are two fingers held at once), and
// the quit request a tap of Menu.
//
//   node replay.js [RECORDING]     WEB_RECORD=1 prints the hashes seen and
//                                  keeps each named frame as NAME.ppm
'use strict';
const fs = require('fs');
const path = require('path');
const rig = require('./rig');

const SOURCE = path.resolve(__dirname, '../..');
const recording = process.argv[2] || path.join(SOURCE, 'tests/data/game_replay_web.txt');
const linuxRecording = path.join(SOURCE, 'tests/data/game_replay.txt');
const recordMode = !!process.env.WEB_RECORD;
// the desktop keys of the pad entries, in pad order L R U D A B X Y
const KEYS = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 's', 'c', 'x', 'd'];
// and the handheld's controls on the page
const CONTROLS = ['Left', 'Right', 'Up', 'Down', 'A', 'B', 'X', 'Y'];
const touch = process.env.WEB_INPUT === 'touch';

function parse(file) {
    const runs = [], hashes = {}, own = new Set();
    fs.readFileSync(file, 'utf8').split('\n').forEach((raw, i) => {
        const words = raw.replace(/#.*/, '').trim().split(/\s+/).filter(Boolean);
        const where = `${file} line ${i + 1}`;
        if (!words.length)
            return;
        if (words[0] === 'hash') {
            if (words.length !== 3)
                rig.fail(`${where}: hash NAME VALUE`);
            hashes[words[1]] = words[2];
            return;
        }
        if (words[0] === 'own') {
            words.slice(1).forEach(n => own.add(n));
            return;
        }
        const passes = +words[0];
        if (!(passes >= 1) || words.length < 4)
            rig.fail(`${where}: PASSES BUTTONS SCREEN FRAME [STYLUS...]`);
        const patterns = words[1].split('/');
        for (const p of patterns)
            if (!/^[L-][R-][U-][D-][A-][B-][X-][Y-]$/.test(p))
                rig.fail(`${where}: buttons are eight of LRUDABXY or '-'`);
        const events = [];
        for (let k = 4; k < words.length;) {
            const kind = words[k];
            const n = {move: 2, stroke: 4, quit: 0}[kind];
            if (n === undefined || k + n >= words.length + (n ? 0 : 1))
                rig.fail(`${where}: stylus events are move X Y, stroke X1 Y1 X2 Y2 or quit`);
            events.push({kind, v: words.slice(k + 1, k + 1 + n).map(Number)});
            k += 1 + n;
        }
        runs.push({line: i + 1, passes, patterns, screen: words[2], frame: words[3], events});
    });
    return {runs, hashes, own};
}

rig.run(touch ? 'whole_game_touch' : 'whole_game', async () => {
    const web = parse(recording);
    const linux = parse(linuxRecording);
    // where no block reaches, the web build draws what the Linux build draws
    for (const name of Object.keys(web.hashes)) {
        if (name in linux.hashes && !web.own.has(name) && linux.hashes[name] !== web.hashes[name])
            rig.fail(`frame ${name}: ${path.basename(recording)} has ${web.hashes[name]}, ` +
                     `game_replay.txt ${linux.hashes[name]}, and it is not named as the web's own`);
    }
    // the list of passes: stylus events and held buttons of each
    const passes = [];
    for (const run of web.runs) {
        for (let p = 0; p < run.passes; p++) {
            const pass = {run, index: p, moves: [], quit: false, held: run.patterns[p % run.patterns.length]};
            for (const e of run.events) {
                if (e.kind === 'move' && p === 0)
                    pass.moves.push([e.v[0], e.v[1], null]);
                else if (e.kind === 'stroke') {
                    const steps = run.passes > 1 ? run.passes - 1 : 1;
                    const [x1, y1, x2, y2] = e.v;
                    pass.moves.push([x1 + Math.trunc((x2 - x1) * p / steps), y1 + Math.trunc((y2 - y1) * p / steps), e]);
                } else if (e.kind === 'quit' && p === 0)
                    pass.quit = true;
            }
            passes.push(pass);
        }
    }
    if (passes[0].moves.length || passes[0].quit || passes[0].held !== '--------' || passes[1].held !== '--------')
        rig.fail('the first pass takes no input, and no buttons can be held in the second: their events ' +
                 'would have to come before the page can hold the program');

    const url = await rig.serve(rig.unpackRelease());
    const browser = await rig.launch();
    // Frame 1 is the video mode's set-up, frame n + 1 that of pass n: held
    // after the first pass
    const game = await rig.open(browser, url, {frameLimit: 2, viewport: touch ? rig.PHONE : undefined});
    const page = game.page;
    const queued = () => page.evaluate(() => Module.canvasDriver.queue.length);

    // by touch: the stylus finger and what it is drawing, the controls' places
    const STYLUS = 1;
    const fingers = game.fingers();
    let stylus = null;
    const places = {};
    if (touch) {
        await game.waitFor('the first frame', 30, async () => (await game.framesPresented()) >= 1);
        for (const name of [...CONTROLS, 'Menu']) {
            places[name] = await fingers.control(name);
            if (!places[name])
                rig.fail(`no on-screen '${name}' on the phone`);
        }
    }
    // the stylus reports of one pass by touch; returns how many the page queues
    async function touchMoves(moves) {
        let records = 0;
        for (const [x, y, stroke] of moves) {
            const p = await fingers.at(x, y);
            if (stylus && stroke && stylus.stroke === stroke) {
                if (stylus.x !== x || stylus.y !== y) {
                    await fingers.move(STYLUS, p[0], p[1]);
                    records++;
                }
            } else {
                if (stylus) {
                    await fingers.up(STYLUS);
                    records++;
                }
                await fingers.down(STYLUS, p[0], p[1]);
                records++;
                if (!stroke) {
                    // a tap
                    await fingers.up(STYLUS);
                    records++;
                }
            }
            stylus = stroke ? {stroke, x, y} : null;
        }
        return records;
    }

    let held = '--------';
    let checked = 0;
    const failures = [];
    // Pass n + 1 (passes[n]) next, the game held after pass n: its stylus
    // events and quit request go in now, and the buttons of the pass after it.
    async function release(n) {
        const pass = passes[n];
        let records = 0;
        if (touch) {
            records += await touchMoves(pass.moves);
        } else {
            for (const [x, y] of pass.moves) {
                await game.move(x, y);
                records++;
            }
        }
        const next = n + 1 < passes.length ? passes[n + 1].held : held;
        for (let i = 0; i < 8; i++) {
            if (next[i] !== held[i]) {
                if (touch) {
                    // finger 10 + i on the control of pad entry i
                    const [x, y] = places[CONTROLS[i]];
                    await (next[i] === '-' ? fingers.up(10 + i) : fingers.down(10 + i, x, y));
                } else {
                    await (next[i] === '-' ? page.keyboard.up(KEYS[i]) : page.keyboard.down(KEYS[i]));
                }
                records++;
            }
        }
        held = next;
        if (pass.quit && touch) {
            // Menu: Control and C down and up again
            await fingers.tap(places.Menu[0], places.Menu[1], 30);
            records += 4;
        } else if (pass.quit) {
            // the page's quit request: Control+C
            await page.keyboard.down('Control');
            await page.keyboard.down('c');
            records += 2;
        }
        await game.waitFor(`the events of pass ${n + 1} in the driver's queue`, 5,
                           async () => (await queued()) === records);
        if (pass.quit) {
            // the pass that takes the request still presents its frame: no
            // more holding after it
            await page.evaluate(() => { delete Module.frameLimit; });
        } else {
            await page.evaluate(k => { Module.frameLimit = k; }, n + 2);
        }
    }

    for (let n = 0; n < passes.length; n++) {
        const pass = passes[n];
        if (n > 0)
            await release(n);
        if (pass.quit)
            break;
        await game.waitFor(`the frame of pass ${n + 1} (line ${pass.run.line})`, n ? 10 : 30,
                           async () => (await game.framesPresented()) >= n + 2);
        if (recordMode && pass.run.passes > 100) {
            // where the battle ends: the first frame of the victory screen
            if (rig.frameHash(await game.frame()) === linux.hashes.victory)
                console.log(`the victory screen at pass ${n + 1}, pass ${pass.index + 1} of line ${pass.run.line}`);
        }
        if (pass.index !== pass.run.passes - 1 || pass.run.frame === '-')
            continue;
        const name = pass.run.frame;
        const px = await game.frame();
        const seen = rig.frameHash(px);
        checked++;
        if (recordMode) {
            rig.writePpm(path.join(rig.outDir(), `${name}.ppm`), px);
            console.log(`hash ${name.padEnd(14)} ${seen}  # pass ${n + 1}`);
        }
        if (!(name in web.hashes))
            failures.push(`line ${pass.run.line}: no hash for frame ${name}, seen ${seen}`);
        else if (web.hashes[name] !== seen) {
            failures.push(`frame ${name} (line ${pass.run.line}, pass ${n + 1}): ${seen}, expected ${web.hashes[name]}`);
            rig.writePpm(path.join(rig.outDir(), `${name}-got.ppm`), px);
        } else {
            rig.log(`frame ${name} at pass ${n + 1}: ${seen}`);
        }
    }
    if (failures.length)
        rig.fail(failures.join('\n  '));
    if (checked !== Object.keys(web.hashes).length)
        rig.fail(`${checked} frames checked, the recording has ${Object.keys(web.hashes).length} hashes`);
    // Control+C (or Menu) ended it, and the page says so
    await game.waitFor('the page to say the game has ended', 10, async () => (await game.status()).ended);
    const s = await game.status();
    if (s.status !== 'The game has ended with exit status 0.')
        rig.fail(`the page says "${s.status}" after ${touch ? 'Menu' : 'Control+C'}`);
    rig.log(`${passes.length} passes; page: "${s.status}"`);
});
