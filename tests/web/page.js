// The page around the canvas: at every window size the canvas is the
// largest whole multiple of 320x240 that fits above the lines below it, drawn
// pixelated, and pointer positions map back to the game's pixels at every
// scale; the canvas has the focus from the start, and the keys the game
// gets do not also act on the page.
'use strict';
const rig = require('./rig');

// window size -> the scale that must be chosen (the lines below the canvas
// take about 30 pixels)
const SIZES = [
    {width: 300, height: 260, scale: 1},   // too small for 1: stays 1
    {width: 660, height: 520, scale: 2},
    {width: 959, height: 1000, scale: 2},  // width decides
    {width: 1300, height: 760, scale: 3},  // height decides
    {width: 1920, height: 1080, scale: 4}
];

rig.run('page', async () => {
    const url = await rig.serve(rig.unpackRelease());
    const browser = await rig.launch();
    const game = await rig.open(browser, url, {viewport: {width: 800, height: 600}});
    await game.waitFor('the first frames', 20, async () => (await game.framesPresented()) > 2);
    const page = game.page;

    const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
    if (focused !== 'screen')
        rig.fail(`the focus is on '${focused}' after loading, not on the canvas`);
    const rendering = await page.$eval('#screen', c => getComputedStyle(c).imageRendering);
    if (rendering !== 'pixelated')
        rig.fail(`image-rendering is '${rendering}'`);

    for (const size of SIZES) {
        await page.setViewport({width: size.width, height: size.height});
        await game.waitFor(`the canvas at ${size.scale}x in a ${size.width}x${size.height} window`, 5, async () => {
            const g = await game.geometry();
            return g.width === 320 * size.scale && g.height === 240 * size.scale;
        });
        // "Game Info" and back to the menu, through the scaled canvas: the
        // zone is 85 < x <= 94, 110 < y <= 119, and the menu's cursor pixel
        // must land exactly where the pointer is
        game.geometry_ = null;
        await game.move(94, 119);
        await game.waitFor(`the info screen at ${size.scale}x`, 5, async () => {
            const px = await game.frame();
            return px[40 * 320 + 150] === 0;  // the title's underline (90..203, 40)
        });
        await game.move(299, 229);  // the back button's far corner
        await game.move(233, 207);
        await game.waitFor(`the menu's cursor pixel at (233, 207) at ${size.scale}x`, 5, async () => {
            const px = await game.frame();
            return px[207 * 320 + 233] === 0 && px[207 * 320 + 232] === 0xFFFF && px[207 * 320 + 234] === 0xFFFF &&
                   px[206 * 320 + 233] === 0xFFFF && px[208 * 320 + 233] === 0xFFFF;
        });
        rig.log(`${size.width}x${size.height}: canvas at ${size.scale}x, pointer mapped`);
    }

    // the page's own keys: the arrows would scroll a page taller than the
    // window, Control+A would select its text
    await page.setViewport({width: 400, height: 300});
    await page.evaluate(() => { document.body.style.minHeight = '3000px'; });
    for (const key of ['ArrowDown', 'PageDown', ' ', 'End'])
        await game.press(key);
    await page.keyboard.down('Control');
    await game.press('a');
    await page.keyboard.up('Control');
    const after = await page.evaluate(() => ({y: window.scrollY, selected: String(window.getSelection())}));
    if (after.y !== 0 || after.selected !== '')
        rig.fail(`keys on the canvas acted on the page: scrolled to ${after.y}, selected '${after.selected}'`);
    if ((await game.status()).ended)
        rig.fail('the game ended on these keys');
});
