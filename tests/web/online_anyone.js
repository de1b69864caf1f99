// The page half of online_anyone.sh: a phone (touch, held sideways) on the
// page the relay serves, pressing "Play anyone", driven line by line from
// the shell script, which runs the desktop program.
//
// Set by the script: WEB_PAGE_URL (index.html at the relay). Prints "@ready"
// once the page shows "Play anyone", then reads commands on standard input
// and answers each with "@ok" (and what was asked) or "@fail WHY":
//   tap NAME       taps the button of that name (the page may load again)
//   line S TEXT    waits up to S seconds for the status line to read TEXT
//   button         the name of the quick match's button, or "hidden"
//   same FILE S    waits up to S seconds until the canvas equals FILE.ppm
//   reopen         the page afresh, as a player who comes back to it
//   quit
'use strict';
const path = require('path');
const rig = require('./rig');

rig.run('online_anyone', async () => {
    const url = process.env.WEB_PAGE_URL;
    if (!url)
        rig.fail('WEB_PAGE_URL is not set (run online_anyone.sh)');
    const browser = await rig.launch();
    let game = null;
    // anyone.js (which loads with the program) has given the button its
    // work (a quick match that meets at once hides it again)
    async function ready() {
        await game.waitFor('the quick match\'s button', 20, () => game.page.evaluate(() => {
            const b = document.getElementById('play-anyone');
            return !!b && !!b.onclick && document.readyState === 'complete';
        }).catch(() => false));
    }
    async function open() {
        if (game)
            await game.page.close();
        game = await rig.open(browser, url, {viewport: rig.PHONE});
        await ready();
    }
    await open();
    console.log('@ready');

    let seen = 0;
    await rig.commands(async (what, args, line) => {
        if (what === 'tap') {
            const name = args.join(' ');
            const box = await game.control(name);
            if (!box)
                throw new Error(`no button "${name}" shown`);
            // each of the two buttons loads the page again (a mark on this
            // document tells the next one apart)
            await game.page.evaluate(() => { window.qcTestOld = true; });
            await game.page.touchscreen.tap(box.left + box.width / 2, box.top + box.height / 2);
            await game.waitFor('the page to load again', 20, () => game.page.evaluate(
                () => !window.qcTestOld && document.readyState === 'complete').catch(() => false));
            await ready();
            game.geometry_ = null;
        } else if (what === 'line') {
            const want = args.slice(1).join(' ');
            let got = '';
            try {
                await game.waitFor(`the line "${want}"`, +args[0], async () => {
                    got = await game.page.evaluate(() => document.getElementById('status').hidden ? ''
                        : document.getElementById('status-text').textContent);
                    return got === want;
                });
            } catch (e) {
                throw new Error(`the status line reads "${got}", not "${want}"; console: ${game.consoleText()}`);
            }
        } else if (what === 'button') {
            return game.page.evaluate(() => {
                const b = document.getElementById('play-anyone');
                return b.offsetParent === null ? 'hidden' : b.textContent;
            });
        } else if (what === 'same') {
            await game.waitSame(args[0], +args[1], path.join(rig.outDir(), `page-${++seen}.ppm`));
        } else if (what === 'reopen') {
            await open();
        } else {
            throw new Error(`no such command '${line}'`);
        }
    });
});
