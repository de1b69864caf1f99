// The page by keyboard alone and read by a screen reader, on a desktop and
// on a phone: Tab and Shift+Tab leave the canvas and go round every control
// of the page in the order they stand on it, back to the canvas, each
// showing the focus, while the canvas keeps the game's keys when it has the
// focus; axe-core finds nothing (one main landmark, an h1, everything in a
// landmark). (The hosting and guest pages: rooms.js.)
'use strict';
const rig = require('./rig');

// what has the focus: an id, or the element's accessible text
async function focused(page) {
    return page.evaluate(() => {
        const e = document.activeElement;
        if (!e || e === document.body) return 'body';
        return e.id || e.getAttribute('aria-label') || e.textContent.trim();
    });
}
// the controls a keyboard can reach, in the page's order
async function reachable(page) {
    return page.evaluate(() => Array.from(document.querySelectorAll('button, input, a[href], [tabindex]'))
        .filter(e => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length &&
                     getComputedStyle(e).visibility === 'visible')
        .map(e => e.id || e.getAttribute('aria-label') || e.textContent.trim()));
}
// whether the focused element shows it
async function showsFocus(page) {
    return page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0;
    });
}

async function round(game, what) {
    const page = game.page;
    const order = await reachable(page);
    if (order[0] !== 'screen')
        rig.fail(`${what}: the canvas is not the first control of the page: ${order.join(', ')}`);
    for (const [key, want] of [['Tab', order.slice(1)], ['Shift+Tab', order.slice(1).reverse()]]) {
        await page.focus('#screen');
        const seen = [];
        for (let i = 0; i < order.length + 2; i++) {
            if (key === 'Tab') {
                await page.keyboard.press('Tab');
            } else {
                await page.keyboard.down('Shift');
                await page.keyboard.press('Tab');
                await page.keyboard.up('Shift');
            }
            const now = await focused(page);
            if (now === 'screen')
                break;
            if (now === 'body')
                continue;  // past the page's last control, before it wraps
            if (!await showsFocus(page))
                rig.fail(`${what}: ${now} has the focus and does not show it`);
            seen.push(now);
        }
        if (await focused(page) !== 'screen' || JSON.stringify(seen) !== JSON.stringify(want))
            rig.fail(`${what}: ${key} from the canvas went ${seen.join(', ')}, then ${await focused(page)}; ` +
                     `the page's order is ${order.join(', ')}`);
        if (!await showsFocus(page))
            rig.fail(`${what}: the canvas has the focus again and does not show it`);
        rig.log(`${what}: ${key} from the canvas round ${seen.length} controls and back, each showing the focus`);
    }
    // back on the canvas the game has its keys: Down held reaches it, and
    // the page does nothing with it
    await page.evaluate(() => {
        window.prevented = [];
        window.addEventListener('keydown', e => window.prevented.push(`${e.key} ${e.defaultPrevented}`));
    });
    await page.keyboard.down('ArrowDown');
    const held = await page.evaluate(() => !!(Module.canvasDriver.holders[274] || {}).keyboard);
    await page.keyboard.up('ArrowDown');
    const prevented = await page.evaluate(() => window.prevented.join(', '));
    if (!held || prevented !== 'ArrowDown true')
        rig.fail(`${what}: Down on the canvas ${held ? 'reached' : 'did not reach'} the game; ` +
                 `the page saw ${prevented}`);
    rig.log(`${what}: Down on the canvas is the game's`);
}

rig.run('access', async () => {
    const url = await rig.serve(rig.unpackRelease());
    const browser = await rig.launch();
    for (const [what, viewport] of [['desktop', {width: 800, height: 600}], ['phone', rig.PHONE]]) {
        const game = await rig.open(browser, url, {viewport});
        await game.waitFor('the first frames', 20, async () => (await game.framesPresented()) > 2);
        await round(game, what);
        const found = await rig.axe(game);
        if (found.length)
            rig.fail(`${what}: axe-core: ${found.join('; ')}`);
        rig.log(`${what}: axe-core finds nothing`);
        await game.page.close();
    }
});
