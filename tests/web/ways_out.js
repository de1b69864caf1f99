// Every way out of the web program, with the exit status the page reports:
//   quit_entry    the menu's "Quit" entry                          0
//   control_c     Control+C on the canvas (C alone fires)          0
//   missing_font  a data file without gfx/Vera.ttf                 3
//   no_canvas     a browser that gives the canvas no 2D context    1
//                 (the test replaces getContext: no real browser
//                 here refuses one)
// Each time the page must say that the game has ended, with its status,
// and offer to start again. Everything the game writes goes to the browser's
// console, as the desktop program's goes to its standard error: every start
// reports the missing joystick there. Below the canvas stands only what a
// player must know: the failure that ended the game, never the joystick.
//
//   node ways_out.js WAY      (WEB_NO_FONT_DATA: the folder with the data
//                              file and its script made without the font)
'use strict';
const fs = require('fs');
const path = require('path');
const rig = require('./rig');

const way = process.argv[2];
const JOYSTICK = /^Couldn't open joystick 0: .+$/m;

async function expectEnd(game, status) {
    await game.waitFor(`the page to say the game has ended`, 20, async () => (await game.status()).ended);
    const s = await game.status();
    rig.log(`page: "${s.status}"`);
    if (s.status !== `The game has ended with exit status ${status}.`)
        rig.fail(`the page says "${s.status}", expected exit status ${status}`);
    const again = await game.page.$eval('#again', b => ({text: b.textContent, shown: b.offsetParent !== null}));
    if (again.text !== 'Start again' || !again.shown)
        rig.fail('no "Start again" button on the page');
    return s;
}

// The joystick line in the console and not below the canvas.
function joystickInConsole(game, s) {
    if (!JOYSTICK.test(game.consoleText()))
        rig.fail(`no "Couldn't open joystick 0: ..." in the console; it has "${game.consoleText()}"`);
    if (JOYSTICK.test(s.messages))
        rig.fail(`the joystick line below the canvas: "${s.messages}"`);
}

// The game runs: frames keep coming, the joystick line is in the console,
// and nothing stands below the canvas.
async function gameUp(game) {
    await game.waitFor('the first frames', 20, async () => (await game.framesPresented()) > 5);
    const s = await game.status();
    joystickInConsole(game, s);
    if (s.messages.trim() !== '')
        rig.fail(`below the canvas while the game runs: "${s.messages}"`);
    rig.log(`console: ${game.consoleText().trim().replace(/\n/g, ' | ')}`);
}

async function stillRunning(game) {
    const before = await game.framesPresented();
    await rig.sleep(300);
    const s = await game.status();
    if (s.ended || s.frames <= before)
        rig.fail(`the game stopped (${s.frames} frames, "${s.status}")`);
}

rig.run(`way_out_${way}`, async () => {
    const site = rig.unpackRelease();
    if (way === 'missing_font') {
        const dir = process.env.WEB_NO_FONT_DATA;
        if (!dir)
            rig.fail('WEB_NO_FONT_DATA is not set');
        for (const f of ['quarryclash.data', 'quarryclash.data.js'])
            fs.copyFileSync(path.join(dir, f), path.join(site, f));
    }
    const url = await rig.serve(site);
    const browser = await rig.launch();
    const game = await rig.open(browser, url, way === 'no_canvas' ? {
        before: () => { HTMLCanvasElement.prototype.getContext = function () { return null; }; }
    } : {});

    if (way === 'quit_entry') {
        await gameUp(game);
        // the zone of "Quit" is 85 < x <= 94, 170 < y <= 179: the position alone acts
        await game.move(90, 175);
        await expectEnd(game, 0);
    } else if (way === 'control_c') {
        await gameUp(game);
        await game.move(315, 235);
        // C alone is player 2's fire button
        await game.press('c');
        await stillRunning(game);
        await game.page.keyboard.down('Control');
        await game.press('c');
        await game.page.keyboard.up('Control');
        await expectEnd(game, 0);
    } else if (way === 'missing_font') {
        const s = await expectEnd(game, 3);
        if (!/^Couldn't open font gfx\/Vera\.ttf: .+$/m.test(s.messages))
            rig.fail(`no "Couldn't open font gfx/Vera.ttf: ..." below the canvas; it shows "${s.messages}"`);
        if (!/^Couldn't open font gfx\/Vera\.ttf: .+$/m.test(game.consoleText()))
            rig.fail('no font line in the console');
        joystickInConsole(game, s);
        rig.log(`below the canvas: ${s.messages.trim().replace(/\n/g, ' | ')}`);
    } else if (way === 'no_canvas') {
        const s = await expectEnd(game, 1);
        if (!/^Couldn't initialize SDL: .+$/m.test(s.messages))
            rig.fail(`no "Couldn't initialize SDL: ..." below the canvas; it shows "${s.messages}"`);
        if (JOYSTICK.test(s.messages) || JOYSTICK.test(game.consoleText()))
            rig.fail('a joystick line although SDL never started');
        rig.log(`below the canvas: ${s.messages.trim()}`);
    } else {
        rig.fail(`unknown way out '${way}'`);
    }
});
