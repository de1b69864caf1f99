// Pages of the release the relay serves (relay_pages.sh), hosting
// and joining, in one browser.
//   room     a #host and a #join= arriving in open tabs act as loads: the
//            hosting page shows its code and whether player 2 is in, the
//            guest's its code; Back leaves the room (the guest's bye, the
//            host's goodbye); axe-core finds nothing on either page; the
//            guest's held keys come up at the host when its canvas loses
//            the focus (Tab, a click beside it) and when it is hidden; the
//            relay refusing the page's origin, in one line on host and guest
//   release  a new release while a page hosts, while one is joined and
//            while a local game plays, each hidden and shown twice: no
//            reload, the room kept, the note once
//   turn     a hosting page and a guest's turned both ways on phones at 3,
//            2.625 and 2 device pixels a CSS pixel, laid out as loaded so
//
//   node rooms.js WAY     (WEB_BASE, WEB_SITE: from relay_pages.sh)
'use strict';
const fs = require('fs');
const path = require('path');
const rig = require('./rig');
const {precompressed, secondRelease, serveInPlace} = require('./releases');

const base = process.env.WEB_BASE;
const site = process.env.WEB_SITE;
const way = process.argv[2];

// f(), or null while the page is between two documents
async function quietly(f) {
    try {
        return await f();
    } catch (e) {
        return null;
    }
}

// what the hosting page says of its room: code and who is in
async function room(game) {
    return quietly(() => game.page.evaluate(() => ({
        shown: !document.getElementById('room').hidden,
        code: document.getElementById('room-code').textContent,
        state: (document.getElementById('room-state') || {}).textContent || ''
    })));
}
async function hosting(game, what) {
    let r = null;
    await game.waitFor(`${what}: the room's code`, 20, async () =>
        !!(r = await room(game)) && /^[0-9A-Z]{4}-[0-9A-Z]{4}$/.test(r.code) && (await game.roomCode()) === r.code);
    return r.code;
}
async function stateIs(game, re, what) {
    let r = null;
    await game.waitFor(`${what}: the room's state like ${re}`, 15, async () =>
        !!(r = await room(game)) && re.test(r.state))
        .catch(() => rig.fail(`${what}: the hosting page says ${JSON.stringify(r)}`));
    rig.log(`${what}: the hosting page shows ${r.code}, "${r.state}"`);
}
async function joined(game, what) {
    await game.waitFor(`${what}: the host's picture`, 20, () => quietly(() => game.page.evaluate(() =>
        !!window.qcPage.guest && window.qcPage.guestLink.pictures() > 0)));
}
async function line(game) {
    return quietly(() => game.page.evaluate(() => document.getElementById('status').hidden ? ''
                                                : document.getElementById('status-text').textContent));
}
// a local game: the program's frames, no room
async function local(game, what) {
    await game.waitFor(`${what}: a local game`, 20, () => quietly(() => game.page.evaluate(() =>
        !window.qcPage.guest && !window.qcPage.hosting && document.getElementById('room').hidden &&
        window.Module.framesPresented > 2)));
    rig.log(`${what}: a local game`);
}
// action() loads the page again; waits for the new document
async function reloads(game, action, what) {
    await game.page.evaluate(() => { window.oldDocument = true; });
    await action();
    await game.waitFor(`${what}: the page loaded again`, 10, () => quietly(() =>
        game.page.evaluate(() => !window.oldDocument && document.readyState === 'complete')));
}
async function hide(browser, game) {
    const front = await browser.newPage();
    await front.bringToFront();
    await game.waitFor('the tab hidden', 10, () => game.page.evaluate(() => document.hidden));
    return front;
}

// The input messages the guest's page sends (its WebSocket's send, spied
// on): the buttons of the newest. (A hidden page gets no animation frames:
// what it has not sent by then waits until it is shown.)
function spy() {
    window.inputs = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
        const b = new Uint8Array(data.buffer || data);
        if (b[0] === 0x30)
            window.inputs.push({buttons: b[5]});
        return send.call(this, data);
    };
}
async function buttonsAre(game, want, what) {
    let got = null;
    await game.waitFor(`${what}: buttons ${want}`, 5, async () => {
        got = await game.page.evaluate(() => window.inputs[window.inputs.length - 1] || null);
        return !!got && got.buttons === want;
    }).catch(() => rig.fail(`${what}: the newest input to the host is ${JSON.stringify(got)}, ` +
                            `expected buttons ${want}`));
    rig.log(`${what}: the host is sent buttons ${want}`);
}

const WAITING = /waiting for (a guest|player 2)/, IN = /guest playing|player 2 is here/;
async function roomWay(browser) {
    // #host arriving in a tab with a local game: it hosts
    const host = await rig.open(browser, `${base}index.html`);
    await local(host, 'the host\'s tab');
    await reloads(host, () => host.page.evaluate(() => { location.hash = 'host'; }), '#host in an open tab');
    const code = await hosting(host, '#host in an open tab');
    // (the words are the program's window title's)
    await stateIs(host, WAITING, 'nobody in');
    // the program's own "room CODE" line goes to the console alone
    const below = await host.page.$eval('#messages', m => m.textContent);
    if (below.includes(`room ${code}`) || !host.consoleText().includes(`room ${code}`))
        rig.fail(`the program's room line: "${below}" below the picture, "${host.consoleText()}" in the console`);
    // a join link pasted into a tab with a local game: it joins
    const guest = await rig.open(browser, `${base}index.html`, {before: spy});
    await local(guest, 'the guest\'s tab');
    await reloads(guest, () => guest.page.evaluate(c => { location.hash = `join=${c}`; }, code), 'a join link pasted');
    await joined(guest, 'a join link pasted');
    await stateIs(host, IN, 'player 2 in');
    if ((await guest.roomCode()) !== code)
        rig.fail(`the guest's page shows the code "${await guest.roomCode()}", not ${code}`);
    rig.log(`the guest's page shows ${code}`);

    for (const [name, game] of [['the hosting page', host], ['the guest\'s page', guest]]) {
        const found = await rig.axe(game);
        if (found.length)
            rig.fail(`axe-core on ${name}: ${found.join('; ')}`);
        rig.log(`axe-core on ${name}: nothing`);
    }

    // keys held at the guest's canvas while the focus leaves it
    const p = guest.page;
    await p.focus('#screen');
    await p.keyboard.down('KeyX');
    await buttonsAre(guest, 1, 'X held');
    await p.keyboard.press('Tab');
    await buttonsAre(guest, 0, 'X held, then Tab');
    await p.keyboard.up('KeyX');
    await p.focus('#screen');
    await p.keyboard.down('KeyD');
    await p.keyboard.down('KeyX');
    await buttonsAre(guest, 3, 'D and X held');
    const g = await guest.geometry();
    await p.mouse.click(g.left + g.width / 2, g.top + g.height + 40);
    await buttonsAre(guest, 0, 'D and X held, then a click beside the picture');
    await p.keyboard.up('KeyD');
    await p.keyboard.up('KeyX');
    await p.focus('#screen');
    await p.keyboard.down('KeyC');
    await buttonsAre(guest, 4, 'B (C) held');
    const front = await hide(browser, guest);
    await buttonsAre(guest, 0, 'B (C) held, then the tab hidden');
    await guest.page.bringToFront();
    await front.close();
    await p.keyboard.up('KeyC');

    // Back: the guest leaves (its bye: the host hears at once), a local game
    await reloads(guest, () => guest.page.goBack(), 'the guest\'s Back');
    await local(guest, 'the guest\'s Back');
    await stateIs(host, WAITING, 'the guest gone Back');
    // in again, and the host goes Back: the host's goodbye reaches the guest
    await reloads(guest, () => guest.page.goForward(), 'the guest\'s Forward');
    await joined(guest, 'the guest\'s Forward');
    await stateIs(host, IN, 'player 2 in again');
    await reloads(host, () => host.page.goBack(), 'the host\'s Back');
    await local(host, 'the host\'s Back');
    await guest.waitFor('the guest told', 10, async () => /host has left/.test(await line(guest)))
        .catch(async () => rig.fail(`the guest's line is "${await line(guest)}" after the host's Back`));
    rig.log(`the guest: "${await line(guest)}"`);

    // the same release from another origin, which the relay does not let
    // in: a hosting page and a guest's say so in the same words
    const other = await rig.serve(site);
    const relay = `?relay=${encodeURIComponent(base.replace(/^http:/, 'ws:') + 'relay')}`;
    const said = {};
    for (const fragment of ['#host', `#join=${code}`]) {
        const page = await rig.open(browser, `${other}index.html${relay}${fragment}`);
        await page.waitFor(`${fragment} refused by the relay`, 20, () => page.page.evaluate(() =>
            !document.getElementById('status').hidden && !document.getElementById('again').hidden));
        said[fragment] = (await line(page)).replace(/ The game has ended with exit status 4\.$/, '');
        await page.page.close();
    }
    if (said['#host'] !== said[`#join=${code}`] ||
        !/cannot be reached, or it does not let this page in/.test(said['#host']))
        rig.fail(`the relay refusing the page's origin: the host says "${said['#host']}", the guest ` +
                 `"${said[`#join=${code}`]}"`);
    rig.log(`the relay refusing the page's origin, on the host and the guest: "${said['#host']}"`);
}

async function releaseWay(browser) {
    const second = secondRelease(site, path.join(process.env.E2E_OUT, 'second'));
    // the worker first, then every page loaded through it
    const local_ = await rig.open(browser, `${base}index.html`);
    await local_.waitFor('the worker', 30, () => local_.page.evaluate(() => !!navigator.serviceWorker.controller));
    await local_.page.reload();
    await local(local_, 'the local game');
    await local_.page.focus('#screen');
    await local_.press('ArrowDown');  // past its first frames, touched
    const host = await rig.open(browser, `${base}index.html#host`);
    const code = await hosting(host, 'the host');
    const guest = await rig.open(browser, `${base}index.html#join=${code}`);
    await joined(guest, 'the guest');
    const tabs = [['the hosting page', host], ['the guest\'s page', guest], ['the local game', local_]];
    for (const [, game] of tabs) {
        if (!await game.page.evaluate(() => !!navigator.serviceWorker.controller))
            rig.fail('a page not served by the worker');
        await game.page.evaluate(() => { window.oldDocument = true; });
    }

    // (the relay would send the first release's precompressed copies in
    // place of the changed files)
    for (const f of fs.readdirSync(site))
        if (precompressed(site, f))
            fs.rmSync(path.join(site, f));
    serveInPlace(second, site);
    // shown again, each page looks for a new release: the first look finds
    // it and stores it, the second finds it waiting
    const waiting = () => local_.page.evaluate(async () => {
        const r = await navigator.serviceWorker.getRegistration();
        return !!(r && r.waiting);
    });
    for (let round = 0; round < 2; round++) {
        for (const [, game] of tabs) {
            const front = await hide(browser, game);
            await game.page.bringToFront();
            await front.close();
        }
        if (round === 0) {
            let asked = Date.now();
            await local_.waitFor('the new release stored and waiting', 90, async () => {
                if (await quietly(waiting))
                    return true;
                if (Date.now() - asked > 3000) {
                    asked = Date.now();
                    await quietly(() => local_.page.evaluate(() => navigator.serviceWorker.getRegistration()
                        .then(r => r && r.update()).catch(() => {})));
                }
                return false;
            }).catch(async e => rig.fail(`${e.message}; the notes: ${await quietly(() =>
                local_.page.$eval('#notes', n => n.textContent))}`));
            rig.log('the new release waits');
        }
    }
    await rig.sleep(2000);
    for (const [name, game] of tabs) {
        const same = await quietly(() => game.page.evaluate(() => window.oldDocument === true));
        if (!same)
            rig.fail(`${name} loaded itself again under the new release`);
        const notes = await game.page.$eval('#notes', n => n.textContent);
        const told = notes.split('it starts with the next load').length - 1;
        if (told !== 1)
            rig.fail(`${name} notes ${JSON.stringify(notes)}: the new release ${told} times`);
        rig.log(`${name}: no reload, "${notes}"`);
    }
    if ((await room(host)).code !== code || !await guest.page.evaluate(() => window.qcPage.guestLink.joined()))
        rig.fail('the room did not keep its guest');
}

async function turnWay(browser) {
    const host = await rig.open(browser, `${base}index.html#host`, {viewport: rig.TURNS[0].landscape});
    const code = await hosting(host, 'the host');
    await rig.turnsLikeLoads('a guest', async viewport => {
        const game = await rig.open(browser, `${base}index.html#join=${code}`, {viewport});
        await joined(game, 'a guest');
        return game;
    }, async game => {
        await game.page.evaluate(() => window.qcPage.guestLink.leave());
        await game.page.close();
    });
    await host.page.close();
    await rig.turnsLikeLoads('a hosting page', async viewport => {
        const game = await rig.open(browser, `${base}index.html#host`, {viewport});
        await hosting(game, 'a hosting page');
        return game;
    });
}

rig.run(`rooms_${way}`, async () => {
    const ways = {room: roomWay, release: releaseWay, turn: turnWay};
    if (!ways[way])
        rig.fail(`unknown way '${way}'`);
    const browser = await rig.launch();
    await ways[way](browser);
});
