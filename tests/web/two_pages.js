// What the tests of a hosting page and a joined page share
// (online_pages.js, online_stall.js): the frame a scene must be, both
// canvases waited on, a finger's tap.
'use strict';
const path = require('path');
const {execFileSync} = require('child_process');
const rig = require('./rig');

const out = () => process.env.E2E_OUT;

// the frame a scene must be (e2e_screen of the desktop build)
function expected(name, scene) {
    const file = path.join(out(), `want-${name}.ppm`);
    execFileSync(process.env.E2E_SCREEN, ['draw', file, ...scene]);
    return rig.readPpm(file);
}

// Waits until both canvases show the scene; a mismatch leaves each page's
// last look beside the expected frame.
async function bothShow(host, guest, name, scene, seconds = 10) {
    const want = expected(name, scene);
    const end = Date.now() + seconds * 1000;
    for (;;) {
        const h = await host.frame(), g = await guest.frame();
        const dh = rig.differences(h, want), dg = rig.differences(g, want);
        if (!dh.n && !dg.n) {
            rig.log(`${name}: host and guest, 0 pixels off`);
            return;
        }
        if (Date.now() > end) {
            rig.writePpm(path.join(out(), `host-${name}.ppm`), h);
            rig.writePpm(path.join(out(), `guest-${name}.ppm`), g);
            rig.fail(`${name} (${scene.join(' ')}): host ${dh.text}; guest ${dg.text} (host-/guest-/want-${name}.ppm in ${out()})`);
        }
        await rig.sleep(50);
    }
}

async function tap(f, x, y) {
    await f.down(1, ...await f.at(x, y));
    await rig.sleep(80);
    await f.up(1);
}

module.exports = {expected, bothShow, tap};
