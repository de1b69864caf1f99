// The page on touch screens and with gamepads:
//   layout    on a phone (landscape and portrait) and a tablet the handheld's
//             controls are found by their names, large enough for thumbs,
//             beside or under the picture and never over it; the picture is
//             the largest whole multiple in device pixels; a desktop without
//             touch shows none of them; no scrolling, selecting or context
//             menu under a finger on the canvas
//   controls  each on-screen control gives the key press and release that the
//             desktop program reads for it (Menu: Control+C), every finger on
//             its own: two held at once, a third drawing, sliding off and
//             onto another control, two fingers on one, a cancelled touch, a
//             button activated without a pointer
//   gamepad   a standard gamepad gives the same key presses; a pad without the
//             standard layout is ignored with one line on the page; the
//             on-screen controls step aside while a pad is used and come back
//             at the next touch, but not while a finger uses them; pad
//             buttons held come up when the tab is hidden
//   scale     at 1, 2 and 3 device pixels a CSS pixel the canvas covers the
//             largest whole multiple of 320 x 240 device pixels that fits, and
//             a screenshot at the device's resolution shows every game pixel
//             as a square of that many device pixels in the canvas's colour
//   turn      a local game on phones at 3, 2.625 and 2 device pixels a CSS
//             pixel turned upright and back: never zoomed out, laid out as a
//             page loaded that way, the picture in whole device pixels
//   fallback  a browser without pointer events and without the Gamepad API
//             plays with touch events and says what it lacks
//   strokes   (from touch_frames.sh) a pad drawn by a finger against the same
//             strokes by the mouse in the Linux program, the on-screen X and Y
//
// The program is held after its first frame (Module.frameLimit), so that
// the keys and stylus reports the page queues for it stay in the canvas
// driver's queue to be read.
//
//   node touch.js WHAT
'use strict';
const rig = require('./rig');

const what = process.argv[2];
// SDL key symbols: the desktop program's keys of each control
const SYMBOL = {Up: 273, Down: 274, Left: 276, Right: 275, A: 115, B: 99, X: 120, Y: 100};
const CTRL = 306;
const DPAD = ['Up', 'Down', 'Left', 'Right'], FACE = ['A', 'B', 'X', 'Y'];

function overlap(a, b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;
}

async function held(game) {
    return game.waitFor('the first frame', 20, async () => (await game.framesPresented()) >= 1);
}

// the records queued for the program since the last call, as text:
// "down 273", "up 273", "press 1 x y", "release 1 x y", "motion x y"
async function drain(game) {
    const q = await game.page.evaluate(() => Module.canvasDriver.queue.splice(0));
    return q.map(r => ['', `motion ${r[1]} ${r[2]}`, `press ${r[1]} ${r[2]} ${r[3]}`, `release ${r[1]} ${r[2]} ${r[3]}`,
                       `down ${r[1]}`, `up ${r[1]}`, `focus ${r[1]}`][r[0]]);
}

function expectRecords(got, want, what) {
    if (got.join(', ') !== want.join(', '))
        rig.fail(`${what}: the program gets [${got.join(', ')}], expected [${want.join(', ')}]`);
    rig.log(`${what}: ${got.join(', ') || 'nothing'}`);
}

const LAYOUTS = [
    {name: 'phone, landscape', viewport: rig.PHONE, k: 4},
    {name: 'phone, portrait', viewport: rig.PHONE_PORTRAIT, k: 3},
    {name: 'tablet, landscape', viewport: rig.TABLET, k: 4},
    {name: 'tablet, portrait', viewport: {...rig.TABLET, width: 768, height: 1024, isLandscape: false}, k: 4}
];

async function layout(browser, url) {
    for (const l of LAYOUTS) {
        const game = await rig.open(browser, url, {viewport: l.viewport, frameLimit: 1});
        await held(game);
        const dpr = l.viewport.deviceScaleFactor;
        const g = await game.geometry();
        const canvas = {left: g.left, top: g.top, width: g.width, height: g.height};
        const k = g.width * dpr / 320;
        if (Math.abs(k - l.k) > 1e-3 || Math.abs(g.height * dpr - 240 * l.k) > 1e-2)
            rig.fail(`${l.name}: the canvas is ${g.width * dpr} x ${g.height * dpr} device pixels, expected ` +
                     `${320 * l.k} x ${240 * l.k}`);
        const boxes = {};
        for (const name of rig.CONTROLS) {
            const b = await game.control(name);
            if (!b)
                rig.fail(`${l.name}: no button named '${name}' on the page`);
            if (b.width < 44 || b.height < 44)
                rig.fail(`${l.name}: '${name}' is ${b.width} x ${b.height} CSS pixels, less than 44`);
            if (overlap(b, canvas))
                rig.fail(`${l.name}: '${name}' covers the picture`);
            if (b.left < 0 || b.top < 0 || b.left + b.width > l.viewport.width || b.top + b.height > l.viewport.height)
                rig.fail(`${l.name}: '${name}' is not wholly on the screen`);
            for (const other in boxes) {
                if (overlap(b, boxes[other]))
                    rig.fail(`${l.name}: '${name}' and '${other}' overlap`);
            }
            boxes[name] = b;
        }
        const right = b => b.left + b.width, bottom = b => b.top + b.height;
        for (const name of [...DPAD, ...FACE]) {
            const b = boxes[name];
            const ok = l.viewport.isLandscape
                ? (DPAD.includes(name) ? right(b) <= canvas.left : b.left >= right(canvas))
                : b.top >= bottom(canvas) && (DPAD.includes(name) ? right(b) <= l.viewport.width / 2
                                                                   : b.left >= l.viewport.width / 2);
            if (!ok)
                rig.fail(`${l.name}: '${name}' is not ${l.viewport.isLandscape ? (DPAD.includes(name) ? 'left' : 'right') + ' of'
                          : 'under'} the picture, on its side`);
        }
        // the cross and the diamond: Up/Y on top, Down/X at the bottom,
        // Left/A left, Right/B right
        for (const [top, left, rightOne, down] of [['Up', 'Left', 'Right', 'Down'], ['Y', 'A', 'B', 'X']]) {
            if (!(bottom(boxes[top]) <= boxes[left].top && bottom(boxes[left]) <= boxes[down].top &&
                  right(boxes[left]) <= boxes[top].left && right(boxes[top]) <= boxes[rightOne].left))
                rig.fail(`${l.name}: ${top} ${left} ${rightOne} ${down} are not a cross with ${top} on top`);
        }
        if (l.viewport.isLandscape ? !(right(canvas) <= boxes.Menu.left) : !(bottom(canvas) <= boxes.Menu.top))
            rig.fail(`${l.name}: Menu is not beside the face buttons`);
        rig.log(`${l.name} (${l.viewport.width} x ${l.viewport.height}, ${dpr} device pixels each): canvas ` +
                `${320 * l.k} x ${240 * l.k} device pixels (k = ${l.k}) at (${g.left}, ${g.top}), controls ` +
                `${boxes.Up.width} CSS pixels, none over it`);

        // the page keeps still under a finger on the canvas
        const still = await game.page.evaluate(() => {
            const c = document.getElementById('screen');
            const s = getComputedStyle(c);
            const e = new MouseEvent('contextmenu', {bubbles: true, cancelable: true});
            c.dispatchEvent(e);
            return {touchAction: s.touchAction, userSelect: s.userSelect || s.webkitUserSelect,
                    menu: e.defaultPrevented};
        });
        if (still.touchAction !== 'none' || still.userSelect !== 'none' || !still.menu)
            rig.fail(`${l.name}: on the canvas touch-action is '${still.touchAction}', user-select ` +
                     `'${still.userSelect}', and the context menu is ${still.menu ? '' : 'not '}refused`);
        const f = game.fingers();
        const from = await f.at(160, 120);
        await f.down(1, from[0], from[1]);
        for (let i = 1; i <= 10; i++)
            await f.move(1, from[0] - 15 * i, from[1] - 20 * i);
        await f.up(1);
        const after = await game.page.evaluate(() => ({x: scrollX, y: scrollY, zoom: visualViewport.scale,
                                                       selected: String(getSelection())}));
        if (after.x || after.y || after.zoom !== 1 || after.selected)
            rig.fail(`${l.name}: a stroke over the canvas moved the page: ${JSON.stringify(after)}`);
        await game.page.close();
    }

    await crowded(browser, url);

    // a desktop without touch: no controls, the canvas as before
    const game = await rig.open(browser, url, {viewport: {width: 800, height: 600}, frameLimit: 1});
    await held(game);
    for (const name of rig.CONTROLS) {
        if (await game.control(name))
            rig.fail(`'${name}' is shown on a desktop page without touch`);
    }
    const g = await game.geometry();
    if (g.width !== 640 || g.height !== 480)
        rig.fail(`the desktop canvas is ${g.width} x ${g.height}, expected 640 x 480`);
    rig.log('desktop 800 x 600 without touch: no controls, canvas 640 x 480');
}

// Small, odd and zoomed screens: every control whole on the screen, none
// over another, and beside (under) the picture wherever there is room for
// that at the picture's smallest size (at 480 x 320 with one device pixel a
// CSS pixel there is none: they then keep to the screen's edges over the
// picture's sides). A finger landing 2 CSS pixels inside any edge of a
// control presses that control and no other.
const CROWDED = [
    {width: 480, height: 320, deviceScaleFactor: 1, clear: false},
    {width: 480, height: 320, deviceScaleFactor: 2, clear: true},
    {width: 533, height: 320, deviceScaleFactor: 1.5, clear: true},
    {width: 568, height: 320, deviceScaleFactor: 2, clear: true},
    {width: 700, height: 450, deviceScaleFactor: 1, clear: true},
    {width: 1000, height: 600, deviceScaleFactor: 1.65, clear: true},
    {width: 915, height: 412, deviceScaleFactor: 2.625, clear: true},
    {width: 320, height: 480, deviceScaleFactor: 1, clear: true},
    {width: 360, height: 640, deviceScaleFactor: 1.75, clear: true}
];

async function crowded(browser, url) {
    for (const v of CROWDED) {
        const viewport = {width: v.width, height: v.height, deviceScaleFactor: v.deviceScaleFactor, isMobile: true,
                          hasTouch: true, isLandscape: v.width >= v.height};
        const name = `${v.width} x ${v.height} at ${v.deviceScaleFactor}`;
        const game = await rig.open(browser, url, {viewport, frameLimit: 1});
        await held(game);
        await drain(game);
        const g = await game.geometry();
        const canvas = {left: g.left, top: g.top, width: g.width, height: g.height};
        const boxes = {};
        for (const c of rig.CONTROLS) {
            const b = await game.control(c);
            if (!b)
                rig.fail(`${name}: no button named '${c}' on the page`);
            if (b.width < 44 || b.height < 44)
                rig.fail(`${name}: '${c}' is ${b.width} x ${b.height} CSS pixels, less than 44`);
            if (b.left < 0 || b.top < 0 || b.left + b.width > v.width || b.top + b.height > v.height)
                rig.fail(`${name}: '${c}' is not wholly on the screen (${JSON.stringify(b)})`);
            if (v.clear && overlap(b, canvas))
                rig.fail(`${name}: '${c}' covers the picture`);
            for (const other in boxes)
                if (overlap(b, boxes[other]))
                    rig.fail(`${name}: '${c}' and '${other}' overlap`);
            boxes[c] = b;
        }
        const f = game.fingers();
        for (const c of rig.CONTROLS) {
            const b = boxes[c];
            for (const [x, y] of [[b.left + b.width / 2, b.top + 2], [b.left + b.width / 2, b.top + b.height - 2],
                                  [b.left + 2, b.top + b.height / 2], [b.left + b.width - 2, b.top + b.height / 2]]) {
                await f.tap(x, y);
                const got = await drain(game);
                const want = c === 'Menu' ? [`down ${CTRL}`, 'down 99', 'up 99', `up ${CTRL}`]
                    : [`down ${SYMBOL[c]}`, `up ${SYMBOL[c]}`];
                if (got.join(', ') !== want.join(', '))
                    rig.fail(`${name}: a tap at (${x}, ${y}), inside '${c}', gives [${got.join(', ')}]`);
            }
        }
        rig.log(`${name}: k = ${Math.round(g.width * v.deviceScaleFactor / 320)}, controls of ${boxes.Up.width} CSS ` +
                `pixels all on the screen, none over another${v.clear ? ' or over the picture' : ''}; a tap inside ` +
                'each edge of each presses it');
        await game.page.close();
    }
}

async function controls(browser, url) {
    const game = await rig.open(browser, url, {viewport: rig.PHONE, frameLimit: 1});
    await held(game);
    await drain(game);
    const f = game.fingers();
    const at = name => f.control(name);

    // each control alone, against the key the desktop program reads
    for (const name of [...DPAD, ...FACE]) {
        const p = await at(name);
        await f.down(1, p[0], p[1]);
        const pressed = await drain(game);
        const shown = await game.page.$eval(`[data-control="${name}"]`, b => b.classList.contains('down'));
        await f.up(1);
        expectRecords([...pressed, ...await drain(game)], [`down ${SYMBOL[name]}`, `up ${SYMBOL[name]}`], `'${name}'`);
        if (!shown)
            rig.fail(`'${name}' does not look pressed while a finger is on it`);
        await game.page.keyboard.down(name.length > 1 ? `Arrow${name}` : {A: 's', B: 'c', X: 'x', Y: 'd'}[name]);
        await game.page.keyboard.up(name.length > 1 ? `Arrow${name}` : {A: 's', B: 'c', X: 'x', Y: 'd'}[name]);
        const keys = await drain(game);
        expectRecords(keys, [`down ${SYMBOL[name]}`, `up ${SYMBOL[name]}`], `the key of '${name}'`);
    }
    const menu = await at('Menu');
    await f.tap(menu[0], menu[1]);
    expectRecords(await drain(game), [`down ${CTRL}`, 'down 99', 'up 99', `up ${CTRL}`], "'Menu' (Control+C)");

    // player 1 holds Up, player 2 fires with B, a third finger draws
    const up = await at('Up'), b = await at('B'), left = await at('Left');
    await f.down(1, up[0], up[1]);
    await f.down(2, b[0], b[1]);
    const p1 = await f.at(100, 100), p2 = await f.at(130, 110);
    await f.down(3, p1[0], p1[1]);
    await f.move(3, p2[0], p2[1]);
    await f.up(2);
    await f.up(3);
    // a fourth finger on Up too: Up stays down until both have left
    await f.down(4, up[0] + 10, up[1] + 10);
    await f.up(1);
    expectRecords(await drain(game), ['down 273', 'down 99', 'press 1 100 100', 'motion 130 110', 'up 99',
                                      'release 1 130 110'], 'Up held, B pressed, a stroke, another finger on Up');
    await f.up(4);
    expectRecords(await drain(game), ['up 273'], 'the last finger leaves Up');

    // sliding: from Left onto Up (Left lets go, Up is held), then off every
    // control onto the canvas (Up lets go; the finger does not draw)
    await f.down(5, left[0], left[1]);
    await f.move(5, up[0], up[1]);
    const c = await f.at(160, 120);
    await f.move(5, c[0], c[1]);
    await f.move(5, c[0] + 30, c[1]);
    await f.up(5);
    expectRecords(await drain(game), ['down 276', 'up 276', 'down 273', 'up 273'], 'a finger sliding from Left over Up onto the picture');

    // a thumb rolling from one control to the next in small steps, through
    // the gaps and the middle of the cross or the diamond: the first lets
    // go only when the second is pressed
    for (const [from, to] of [['Up', 'Down'], ['Left', 'Right'], ['Left', 'Up'], ['A', 'B'], ['Y', 'X']]) {
        const p = await at(from), q = await at(to);
        await f.down(5, p[0], p[1]);
        for (let i = 1; i <= 8; i++)
            await f.move(5, p[0] + (q[0] - p[0]) * i / 8, p[1] + (q[1] - p[1]) * i / 8);
        await f.up(5);
        const s = n => SYMBOL[n];
        expectRecords(await drain(game), [`down ${s(from)}`, `up ${s(from)}`, `down ${s(to)}`, `up ${s(to)}`],
                      `a thumb rolling from '${from}' to '${to}' in 8 moves`);
    }
    // Menu, which ends the game, only by a finger that lands on it: a flick
    // from Y up onto it (one move of 12 CSS pixels) presses Y alone, and a
    // finger that slides from Menu off and back presses Menu once
    const yBox = await game.control('Y'), menuBox = await game.control('Menu');
    await f.down(5, yBox.left + yBox.width / 2, yBox.top + 3);
    await f.move(5, yBox.left + yBox.width / 2, yBox.top - 9);
    await f.up(5);
    expectRecords(await drain(game), ['down 100', 'up 100'], 'a flick from Y onto Menu');
    await f.down(5, menuBox.left + 10, menuBox.top + 10);
    await f.move(5, menuBox.left + 10, menuBox.top + menuBox.height + 20);
    await f.move(5, menuBox.left + 10, menuBox.top + 10);
    await f.up(5);
    expectRecords(await drain(game), [`down ${CTRL}`, 'down 99', 'up 99', `up ${CTRL}`],
                  'a finger from Menu off it and back');

    // a touch the system cancels lets go of all it held, the stylus too
    const a = await at('A'), x = await at('X');
    await f.down(6, a[0], a[1]);
    await f.down(7, x[0], x[1]);
    await f.down(8, c[0], c[1]);
    await f.cancel();
    expectRecords(await drain(game), ['down 115', 'down 120', 'press 1 160 120', 'up 115', 'up 120',
                                      'release 1 160 120'], 'A, X and the stylus, then the touch cancelled');
    const stillDown = await game.page.$$eval('.control.down', l => l.length);
    if (stillDown)
        rig.fail(`${stillDown} controls still look pressed after the cancel`);

    // a button pressed by a screen reader or the keyboard (a click no
    // pointer made): a short press
    await game.page.$eval('[data-control="A"]', b => b.click());
    await rig.sleep(300);
    expectRecords(await drain(game), ['down 115', 'up 115'], "'A' activated without a pointer");

    // the keyboard and a finger on the same key: one press, released by the last
    await game.page.keyboard.down('ArrowUp');
    await f.down(9, up[0], up[1]);
    await game.page.keyboard.up('ArrowUp');
    await f.up(9);
    expectRecords(await drain(game), ['down 273', 'up 273'], 'the Up key and the Up button at once');

    // the mouse pressed on the picture and let go beside it: released all the same
    const m1 = await f.at(100, 100);
    await game.page.mouse.move(m1[0], m1[1]);
    await game.page.mouse.down();
    await game.page.mouse.move(2, 2);
    await game.page.mouse.up();
    await game.page.mouse.move(m1[0], m1[1]);
    expectRecords(await drain(game), ['motion 100 100', 'press 1 100 100', 'release 1 0 0', 'motion 100 100'],
                  'the mouse pressed on the picture, let go beside it');

    // the driver's hold() is open to any script of the page: a symbol past
    // SDL's last (323) would be written outside SDL's key state
    await game.page.evaluate(() => {
        for (const s of [0, -1, 323, 400, 511, 1e9, 322])
            Module.canvasDriver.hold('script', s, true);
    });
    expectRecords(await drain(game), ['down 322'], 'key symbols outside SDL\'s range');
}

// A stand-in for the Gamepad API: headless Chromium has no gamepads, so the
// test replaces navigator.getGamepads with pads it sets itself
// (window.testPads: buttons pressed, axes), and says that one has come, as
// the browser does at a pad's first button.
function fakeGamepads() {
    window.testPads = [];
    window.addEventListener('load', () => window.dispatchEvent(new Event('gamepadconnected')));
    navigator.getGamepads = () => window.testPads.map((p, index) => p && {
        id: p.id || 'Test pad', index, connected: true, mapping: p.mapping === undefined ? 'standard' : p.mapping,
        timestamp: performance.now(),
        axes: p.axes || [0, 0, 0, 0],
        buttons: Array.from({length: 17}, (_, i) => ({pressed: (p.pressed || []).includes(i),
                                                     value: (p.pressed || []).includes(i) ? 1 : 0, touched: false}))
    });
}

async function gamepad(browser, url) {
    const game = await rig.open(browser, url, {viewport: rig.PHONE, frameLimit: 1, before: fakeGamepads});
    await held(game);
    await drain(game);
    const page = game.page;
    const pads = async list => {
        await page.evaluate(l => { window.testPads = l; }, list);
        // two animation frames: the page polls once a frame
        await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    };
    const shown = async () => !!(await game.control('Up'));
    const before = await game.geometry();
    if (!await shown())
        rig.fail('no on-screen controls before the gamepad');

    // the standard buttons, one at a time, each held over several frames
    const BUTTONS = [[12, 'Up'], [13, 'Down'], [14, 'Left'], [15, 'Right'], [0, 'X'], [1, 'B'], [2, 'A'], [3, 'Y']];
    for (const [n, name] of BUTTONS) {
        await pads([{pressed: [n]}]);
        await pads([{pressed: [n]}]);
        await pads([{}]);
        expectRecords(await drain(game), [`down ${SYMBOL[name]}`, `up ${SYMBOL[name]}`], `gamepad button ${n} ('${name}')`);
    }
    await pads([{pressed: [9]}]);
    await pads([{}]);
    expectRecords(await drain(game), [`down ${CTRL}`, 'down 99', 'up 99', `up ${CTRL}`], 'gamepad Start (Menu)');
    // the left stick past its dead zone, and not before
    await pads([{axes: [-0.3, 0.3, 0, 0]}]);
    await pads([{axes: [-0.9, 0, 0, 0]}]);
    await pads([{axes: [0, 0.9, 0, 0]}]);
    await pads([{axes: [0.8, -0.8, 0, 0]}]);
    await pads([{}]);
    expectRecords(await drain(game), ['down 276', 'down 274', 'up 276', 'down 273', 'up 274', 'down 275', 'up 273', 'up 275'],
                  'the left stick: inside the dead zone, left, down, up and right');
    // two pads feed the same controls: X held on one and then also on the other
    await pads([{pressed: [0]}, {}]);
    await pads([{pressed: [0]}, {pressed: [0, 13]}]);
    await pads([{}, {pressed: [0]}]);
    await pads([{}, {}]);
    expectRecords(await drain(game), ['down 120', 'down 274', 'up 274', 'up 120'], 'X on two pads, Down on the second');

    // the controls stepped aside and the picture took their room
    if (await shown())
        rig.fail('the on-screen controls are still shown while a gamepad is used');
    // (on this phone the height decides, with the controls or without them)
    const aside = await game.geometry();
    if (aside.width < before.width)
        rig.fail(`the picture shrank with the controls away (${before.width} -> ${aside.width} CSS pixels)`);
    rig.log(`the controls stepped aside: the canvas is ${aside.width * 3} device pixels wide, ${before.width * 3} before`);
    const f = game.fingers();
    const p = await f.at(200, 200);
    await f.tap(p[0], p[1]);
    await game.waitFor('the controls to come back at a touch', 5, shown);
    const back = await game.geometry();
    if (back.width !== before.width)
        rig.fail(`the canvas is ${back.width} CSS pixels wide with the controls back, ${before.width} before`);
    rig.log('a touch brought them back');
    await drain(game);

    // a pad without the standard layout: ignored, said once
    await pads([{id: 'Odd pad', mapping: '', pressed: [0, 12]}]);
    await pads([{id: 'Odd pad', mapping: '', pressed: [1]}]);
    expectRecords(await drain(game), [], 'a pad without the standard layout');
    const notes = await page.$eval('#notes', n => n.textContent);
    if (notes !== 'The gamepad "Odd pad" has no standard button layout: it is ignored.')
        rig.fail(`the page says "${notes}" about the odd pad`);
    if (!await shown())
        rig.fail('the odd pad sent the controls away');
    rig.log(`the page: "${notes}"`);

    // one player on the glass, the other on a pad: player 1 holds Left,
    // player 2 taps B; the controls stay, and player 1's next tap on Left
    // is Left again, not a tap on the picture
    const left = await f.control('Left');
    await f.down(1, left[0], left[1]);
    await pads([{pressed: [1]}]);
    await pads([{}]);
    const stayed = await shown();
    await f.up(1);
    await pads([{pressed: [1]}]);
    await pads([{}]);
    await f.tap(left[0], left[1]);
    expectRecords(await drain(game), ['down 276', 'down 99', 'up 99', 'up 276', 'down 99', 'up 99', 'down 276', 'up 276'],
                  'Left held on the glass, B tapped on a pad, Left tapped again');
    if (!stayed || !await shown())
        rig.fail('the on-screen controls stepped aside for a pad while a finger was on them');

    // The tab hidden (another tab brought to the front) with pad buttons
    // held: they come up at once; one let go while hidden is not pressed
    // again when the tab is back, nor one held throughout, until it is
    // pressed anew.
    const keys = async () => (await drain(game)).filter(r => !r.startsWith('focus'));
    await pads([{pressed: [15, 0]}]);
    const other = await browser.newPage();
    await other.bringToFront();
    await game.waitFor('the tab to be hidden', 10, () => page.evaluate(() => document.hidden));
    await page.evaluate(() => { window.testPads = [{pressed: [0]}]; });
    // Both come up, in either order: the page's own release on hiding and
    // the SDL driver's on the focus loss race, and whichever runs first
    // names them in its own order (the page by the order they were pressed,
    // SDL by key code).
    const hidden = await keys();
    expectRecords(hidden.slice(0, 2).concat(hidden.slice(2).sort()), ['down 275', 'down 120', 'up 120', 'up 275'],
                  'Right and X held on a pad, the tab hidden');
    await page.bringToFront();
    await game.waitFor('the tab to be shown', 10, () => page.evaluate(() => !document.hidden));
    await pads([{pressed: [0]}]);
    await pads([{pressed: [0]}]);
    expectRecords(await keys(), [], 'the tab shown again, Right let go and X still held meanwhile');
    await pads([{}]);
    await pads([{pressed: [0]}]);
    await pads([{}]);
    expectRecords(await keys(), ['down 120', 'up 120'], 'X let go and pressed anew');
    await other.close();
}

const SCALES = [
    {viewport: {width: 1000, height: 700, deviceScaleFactor: 1}},
    {viewport: {width: 1000, height: 700, deviceScaleFactor: 2}},
    {viewport: {width: 700, height: 500, deviceScaleFactor: 3}},
    {viewport: rig.PHONE, phone: true},
    // ratios a browser reports in single precision, whose whole device
    // pixels are 40, 80 and 160 CSS pixels apart (a zoom of a device's own)
    {viewport: {width: 997, height: 560, deviceScaleFactor: 1.925}},
    {viewport: {width: 1528, height: 860, deviceScaleFactor: 0.8375}},
    {viewport: {width: 962, height: 601, deviceScaleFactor: 1.33125}}
];

async function scale(browser, url) {
    for (const s of SCALES) {
        const dpr = s.viewport.deviceScaleFactor;
        const game = await rig.open(browser, url, {viewport: s.viewport});
        await game.waitFor('the first frames', 20, async () => (await game.framesPresented()) > 2);
        // the menu stands still with the pointer away from every zone
        await game.move(315, 235);
        await rig.sleep(200);
        const g = await game.geometry();
        const below = await game.page.$eval('#below', b => b.offsetHeight);
        const want = s.phone ? 4 : Math.floor(Math.min(s.viewport.width * dpr / 320, (s.viewport.height - below) * dpr / 240));
        const name = `${s.viewport.width} x ${s.viewport.height} at ${dpr}`;
        // (the page's layout holds lengths in 64ths of a CSS pixel)
        if (Math.abs(g.width * dpr - 320 * want) > 0.1 || Math.abs(g.height * dpr - 240 * want) > 0.1)
            rig.fail(`${name}: the canvas is ${g.width * dpr} x ${g.height * dpr} device pixels, expected k = ${want}`);
        const k = want;
        const {shot, L, T, bad, first} = await rig.wholePixels(game, dpr, k);
        if (shot.width !== Math.round(s.viewport.width * dpr))
            rig.fail(`${name}: the screenshot is ${shot.width} pixels wide, not at the device's resolution`);
        // and not a device pixel more: the page's background all round
        for (const [x, y] of [[L - 1, T + 10], [L + 320 * k, T + 10], [L + 10, T + 240 * k]]) {
            const o = (y * shot.width + x) * 3;
            if (x >= 0 && y >= 0 && x < shot.width && y < shot.height && shot.rgb[o] !== 0x20)
                rig.fail(`${name}: device pixel (${x}, ${y}) next to the picture is not the page's background`);
        }
        if (bad)
            rig.fail(`${name}: ${bad} device pixels differ from their game pixel; first: ${first}`);
        rig.log(`${name}: canvas ${320 * k} x ${240 * k} device pixels at (${L}, ${T}), k = ${k}, ` +
                `every game pixel a uniform ${k} x ${k} block`);
        await game.page.close();
    }
}

async function turn(browser, url) {
    await rig.turnsLikeLoads('a local game', async viewport => {
        const game = await rig.open(browser, url, {viewport, frameLimit: 1});
        await held(game);
        return game;
    });
}

async function fallback(browser, url) {
    // Replaced: no browser here lacks pointer events or the Gamepad API.
    const game = await rig.open(browser, url, {viewport: rig.PHONE, frameLimit: 1, before: () => {
        delete window.PointerEvent;
        window.PointerEvent = undefined;
        Object.defineProperty(Navigator.prototype, 'getGamepads', {value: undefined, configurable: true});
    }});
    await held(game);
    await drain(game);
    const notes = await game.page.$eval('#notes', n => n.textContent);
    for (const want of [/no pointer events: fingers are read through its touch events\./, /no gamepad support/]) {
        if (!want.test(notes))
            rig.fail(`the page does not say what the browser lacks: "${notes}"`);
    }
    rig.log(`the page: "${notes.replace(/\n/g, ' | ')}"`);
    const f = game.fingers();
    const a = await f.at(100, 100), b = await f.at(120, 100), y = await f.control('Y');
    await f.down(1, a[0], a[1]);
    await f.move(1, b[0], b[1]);
    await f.down(2, y[0], y[1]);
    await f.up(1);
    await f.up(2);
    expectRecords(await drain(game), ['press 1 100 100', 'motion 120 100', 'down 100', 'release 1 120 100', 'up 100'],
                  'a stroke and Y through touch events');
}

// The web half of touch_frames.sh: pass by pass (the program held after
// each frame), so that every finger position is a pass's, as the Linux
// program's strokes dwell on each cell for a pass or more.
async function strokes(browser, url) {
    const dir = process.env.WEB_LINUX_FRAMES;
    if (!dir || !process.env.TOUCH_STROKES || !process.env.TOUCH_STROKE2)
        rig.fail('WEB_LINUX_FRAMES, TOUCH_STROKES and TOUCH_STROKE2 are not set (run touch_frames.sh)');
    const cells = line => line.trim().split(/\s+/).map(c => c.split(',').map(Number)).map(([c, r]) => [6 * c + 13, 6 * r + 33]);
    const pad1 = process.env.TOUCH_STROKES.split('\n').map(cells), pad2 = [cells(process.env.TOUCH_STROKE2)];
    const game = await rig.open(browser, url, {viewport: rig.PHONE, frameLimit: 2});
    const page = game.page;
    await game.waitFor('the first pass', 30, async () => (await game.framesPresented()) >= 2);
    let limit = 2;
    // the next pass, after the page has queued what action() gives it
    async function pass(action) {
        if (action)
            await action();
        limit++;
        await page.evaluate(k => { Module.frameLimit = k; }, limit);
        await game.waitFor(`pass ${limit - 1}`, 10, async () => (await game.framesPresented()) >= limit);
    }
    async function expectFrame(name) {
        const want = rig.readPpm(require('path').join(dir, `linux-${name}.ppm`));
        const got = await game.frame();
        const d = rig.differences(got, want);
        if (d.n) {
            rig.writePpm(require('path').join(dir, `web-${name}.ppm`), got);
            rig.fail(`frame '${name}': ${d.text} (web-${name}.ppm in ${dir})`);
        }
        rig.log(`frame '${name}': 0 pixels differ from the Linux program's`);
        return got;
    }
    const f = game.fingers();
    const on = async (x, y) => f.at(x, y);
    async function draw(list, second) {
        for (const points of list) {
            for (let i = 0; i < points.length; i++) {
                const p = await on(...points[i]);
                await pass(() => (i ? f.move(1, p[0], p[1]) : f.down(1, p[0], p[1])));
                // a second finger lands on the picture and moves while the
                // first one draws: the Wiz's screen feels only the first
                if (second && i === 3)
                    await pass(async () => f.down(2, ...await on(250, 190)));
                if (second && i > 3 && i < 8)
                    await pass(async () => f.move(2, ...await on(250 - 12 * i, 190 - 6 * i)));
                if (second && i === 8)
                    await pass(() => f.up(2));
            }
            await pass(() => f.up(1));
        }
    }
    async function button(name) {
        const p = await f.control(name);
        await pass(() => f.down(5, p[0], p[1]));
        await pass(() => f.up(5));
        // a pass samples the keys before it drains the events: the release
        // shows from the pass after
        await pass();
    }
    // "Start Game" by a tap
    await pass(async () => f.tap(...await on(90, 85), 1));
    await pass();
    await expectFrame('tap');
    await draw(pad1, true);
    await expectFrame('strokes');
    await button('X');
    await expectFrame('pad2');
    await draw(pad2, false);
    const last = await expectFrame('pad2-strokes');
    // Y starts the battle: the pad is gone
    await button('Y');
    const battle = rig.differences(await game.frame(), last);
    if (battle.n < 1000)
        rig.fail(`the on-screen Y did not leave player 2's pad (${battle.n} pixels changed)`);
    rig.log(`the on-screen Y: the battle (${battle.n} pixels changed)`);
    // and Menu ends the game
    await page.evaluate(() => { delete Module.frameLimit; });
    const menu = await f.control('Menu');
    await f.tap(menu[0], menu[1], 6);
    await game.waitFor('the page to say the game has ended', 10, async () => (await game.status()).ended);
    const status = (await game.status()).status;
    if (status !== 'The game has ended with exit status 0.')
        rig.fail(`the page says "${status}" after Menu`);
    rig.log(`Menu: "${status}"`);
}

rig.run(`touch_${what}`, async () => {
    const tests = {layout, controls, gamepad, scale, fallback, strokes, turn};
    if (!tests[what])
        rig.fail(`unknown test '${what}'`);
    const url = await rig.serve(rig.unpackRelease());
    const browser = await rig.launch();
    await tests[what](browser, url);
});
