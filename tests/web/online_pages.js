// Two pages of the release the relay serves (relay_pages.sh), in one
// browser. A phone (844 x 390 CSS px, 3 device pixels each,
// touch alone) hosts; a desktop viewport joins from the join link. Player 1
// plays by finger on the phone's picture and its on-screen X; player 2 by
// the mouse and the keys of the guest page. Through the menu, Game Info,
// both pads and the battle to player 2's victory: at each still screen the
// host's canvas, the guest's canvas and the frame e2e_screen draws for it
// are one picture, 0 pixels off in RGB565.
'use strict';
const rig = require('./rig');
const {expected, bothShow, tap} = require('./two_pages');

const base = process.env.WEB_BASE;
const out = process.env.E2E_OUT;

// true when the page's canvas is `want` now
async function shows(game, want) {
    return rig.differences(await game.frame(), want).n === 0;
}

async function tapControl(f, name, ms = 80) {
    await f.down(2, ...await f.control(name));
    await rig.sleep(ms);
    await f.up(2);
}
// the middle of pad cell (c, r)
const cellPx = (c, r) => [6 * c + 13, 6 * r + 33];

rig.run('online_pages', async () => {
    if (!base || !out || !process.env.E2E_SCREEN)
        rig.fail('WEB_BASE, E2E_OUT and E2E_SCREEN are not set (run relay_pages.sh)');
    const browser = await rig.launch();
    const host = await rig.open(browser, `${base}index.html#host`, {viewport: rig.PHONE});
    try {
        await host.waitFor('the room code', 20, async () => !!(await host.roomCode()));
    } catch (e) {
        rig.fail(`the phone shows no room: ${e.message}; its console: ${host.consoleText()}`);
    }
    const code = await host.roomCode();
    const link = await host.page.$eval('#room-link', a => a.href);
    rig.log(`the phone hosts room ${code}: ${link}`);
    // a context of its own, so that each page is a window in front of
    // its own (input to a tab behind another waits for ever)
    const guest = await rig.open(await browser.createBrowserContext(), link, {viewport: {width: 1280, height: 800}});

    const f = host.fingers();
    // (the guest's first picture is the relay's, once it has joined)
    await bothShow(host, guest, 'menu', ['menu', '0', '0'], 20);
    await tap(f, 90, 115);
    await bothShow(host, guest, 'info', ['info']);
    await tap(f, 265, 215);
    await bothShow(host, guest, 'menu-again', ['menu', '265', '215']);
    await tap(f, 90, 85);
    const start = `${(90 - 10) / 6 | 0},${(85 - 30) / 6 | 0}`;
    await bothShow(host, guest, 'pad1-first', ['pad1', start]);

    // player 2's pointer waits over its pad to be
    await guest.move(...cellPx(45, 25));
    // player 1's stroke by finger, cell by cell (again slower if a pass
    // missed one)
    const stroke1 = [];
    for (let i = 1; i <= 12; i++)
        stroke1.push([13 + i, 9 + Math.floor(i / 3)]);
    const grid1 = [start, ...stroke1.map(c => c.join(','))].join(' ');
    const want1 = expected('pad1', ['pad1', grid1]);
    for (const dwell of [40, 120]) {
        await f.down(1, ...await f.at(...cellPx(13, 9)));
        for (const [c, r] of stroke1) {
            await f.move(1, ...await f.at(...cellPx(c, r)));
            await rig.sleep(dwell);
        }
        await f.up(1);
        await rig.sleep(200);
        if (await shows(host, want1))
            break;
        rig.log('a cell of player 1\'s stroke is not drawn yet: again, slower');
    }
    await bothShow(host, guest, 'pad1', ['pad1', grid1]);

    // the phone's X: player 2's pad, with the guest's cell. (Held as a
    // thumb holds it: a tap of 80 ms on the hosting phone's X is lost, while
    // 100 ms, the mouse's 80 ms and a key's 60 ms are seen; not understood
    // yet, so this test does not stand on it.)
    await tapControl(f, 'X', 300);
    await bothShow(host, guest, 'pad2-first', ['pad2', '45,25']);
    const stroke2 = [];
    for (let i = 1; i <= 16; i++)
        stroke2.push([45 - i, 25 - Math.floor(i / 2)]);
    const grid2 = ['45,25', ...stroke2.map(c => c.join(','))].join(' ');
    const want2 = expected('pad2', ['pad2', grid2]);
    for (const dwell of [40, 120]) {
        for (const [c, r] of stroke2) {
            await guest.move(...cellPx(c, r));
            await rig.sleep(dwell);
        }
        if (await shows(host, want2))
            break;
        rig.log('a cell of player 2\'s stroke is not drawn yet: again, slower');
    }
    // off the pad, so that no later pass draws another cell
    await guest.move(315, 235);
    await bothShow(host, guest, 'pad2', ['pad2', grid2]);

    // the guest's Y: the battle; its X brings player 2 down beside player
    // 1, and its B fires until player 2 has won
    await guest.press('d');
    await rig.sleep(300);
    await guest.page.keyboard.down('x');
    await rig.sleep(150);
    await guest.page.keyboard.up('x');
    const victory = expected('victory', ['victory', '2']);
    let shots = 0;
    const end = Date.now() + 150000;
    while (!await shows(host, victory)) {
        if (Date.now() > end || shots > 600)
            rig.fail(`no victory of player 2 after ${shots} shots`);
        await guest.press('c');
        shots++;
        await rig.sleep(120);
    }
    rig.log(`player 2 won after ${shots} shots`);
    await bothShow(host, guest, 'victory', ['victory', '2']);
    await tap(f, 265, 215);
    await bothShow(host, guest, 'menu after the victory', ['menu', '265', '215']);
});
