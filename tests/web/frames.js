// The web half of frames.sh: the web program through the screens that
// play_screens (tests/e2e/play.sh) took the Linux program through, in the
// same order with the same pointer positions and keys; each canvas must
// equal the Linux frame WEB_LINUX_FRAMES/linux-NAME.ppm, 0 pixels off in
// RGB565. A mismatch leaves web-NAME.ppm beside it.
'use strict';
const path = require('path');
const rig = require('./rig');

const dir = process.env.WEB_LINUX_FRAMES;
const names = (process.env.SCREEN_FRAMES || '').split(/\s+/).filter(Boolean);

rig.run('frames', async () => {
    if (!dir || !names.length)
        rig.fail('WEB_LINUX_FRAMES and SCREEN_FRAMES are not set (run frames.sh)');
    const url = await rig.serve(rig.unpackRelease());
    const browser = await rig.launch();
    const game = await rig.open(browser, url);
    await game.waitFor('the first frames', 20, async () => (await game.framesPresented()) > 2);

    // what play_screens does before each look
    const steps = {
        'menu': () => game.move(315, 235),
        'info': () => game.move(90, 115),
        'menu-again': () => game.move(260, 215),
        'credits': () => game.move(90, 145),
        'pad-first': async () => {
            await game.move(260, 215);
            await rig.sleep(100);
            await game.move(90, 85);
        },
        'pad': () => game.move(100, 100),
        'pad2': () => game.press('x')
    };
    for (const name of names) {
        if (!steps[name])
            rig.fail(`no web step for the frame '${name}'`);
        const want = rig.readPpm(path.join(dir, `linux-${name}.ppm`));
        await steps[name]();
        let got = null;
        try {
            await game.waitFor(`the Linux frame '${name}'`, 10, async () => {
                got = await game.frame();
                return rig.differences(got, want).n === 0;
            });
        } catch (e) {
            rig.writePpm(path.join(dir, `web-${name}.ppm`), got);
            rig.fail(`frame '${name}': ${rig.differences(got, want).text} (web-${name}.ppm in ${dir})`);
        }
        rig.log(`frame '${name}': 0 pixels differ from the Linux program's`);
    }
});
