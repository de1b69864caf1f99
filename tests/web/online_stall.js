// Run by relay_pages.sh (ports/web/tests.cmake): a phone hosts (index.html#host), a
// desktop viewport joins from the link, and then:
//   relay-SECONDS  the relay paused (SIGSTOP) that long: within 3 s both
//                  pages' lines say the relay is lost (for a pause over 3 s),
//                  and once it goes on they say player 2 and the host are
//                  there again, nobody refused, and both canvases show the
//                  host's next screen 0 pixels off
//   frozen         the hosting page frozen for 15 s (the browser's lifecycle
//                  control, as a phone does to a tab whose screen locks) and
//                  thawed: the guest says it waits for the host and is not
//                  told that the host has left; the host has its room back
//                  under the same code and the game goes on
//   reload         the hosting page reloaded: the same code (its ticket in
//                  the tab's sessionStorage), the guest waits and comes back
//   cut            the hosting page's network cut for 40 s (DevTools
//                  offline): both say what is missing, nobody is told the
//                  host has left, and once it is back the host has its room
//                  and its guest again under the same code
'use strict';
const rig = require('./rig');
const {bothShow, tap} = require('./two_pages');

const base = process.env.WEB_BASE;
const out = process.env.E2E_OUT;
const what = process.argv[2] || '';

// What the page says of the link: its line (a guest's state, or an end)
// and the room's own state beside the code (a host's)
async function line(game) {
    return game.page.evaluate(() => {
        const e = document.getElementById('status-text'), room = document.getElementById('room-state');
        return [e && !document.getElementById('status').hidden ? e.textContent : '', room ? room.textContent : '']
            .filter(t => t).join(' | ');
    });
}
// the page's line matches re by the time (Date.now()) given
async function lineBy(game, who, re, until) {
    for (;;) {
        const text = await line(game);
        if (re.test(text)) {
            rig.log(`${who}: "${text}"`);
            return text;
        }
        if (/has left|refused/.test(text))
            rig.fail(`${who} says "${text}"`);
        if (Date.now() > until)
            rig.fail(`${who} says "${text}", expected ${re}`);
        await rig.sleep(50);
    }
}

rig.run(`online_stall_${what}`, async () => {
    if (!base || !out || !process.env.E2E_SCREEN)
        rig.fail('WEB_BASE, E2E_OUT and E2E_SCREEN are not set (run relay_pages.sh)');
    const browser = await rig.launch();
    const host = await rig.open(browser, `${base}index.html#host`, {viewport: rig.PHONE});
    await host.waitFor('the room code', 20, async () => !!(await host.roomCode()));
    const code = await host.roomCode();
    const link = await host.page.$eval('#room-link', a => a.href);
    rig.log(`the phone hosts room ${code}`);
    const guest = await rig.open(await browser.createBrowserContext(), link, {viewport: {width: 1280, height: 800}});
    await bothShow(host, guest, 'menu', ['menu', '0', '0'], 20);
    const f = host.fingers();
    await lineBy(host, 'host', /player 2 is here, \d+ ms/, Date.now() + 5000);
    await lineBy(guest, 'guest', /the host is here, \d+ ms/, Date.now() + 5000);

    const relay = /^relay-(\d+)$/.exec(what);
    if (relay) {
        const seconds = +relay[1], pid = +process.env.RELAY_PID;
        process.kill(pid, 'SIGSTOP');
        const stopped = Date.now();
        rig.log(`relay paused for ${seconds} s`);
        try {
            if (seconds > 3) {
                await lineBy(host, 'host', /relay lost, reconnecting/, stopped + 3500);
                await lineBy(guest, 'guest', /relay lost, reconnecting/, stopped + 3500);
            }
            await rig.sleep(Math.max(0, stopped + seconds * 1000 - Date.now()));
        } finally {
            process.kill(pid, 'SIGCONT');
        }
        rig.log('relay going on');
        await lineBy(host, 'host', /player 2 is (here|back)/, Date.now() + 15000);
        await lineBy(guest, 'guest', /the host is (here|back)|relay is back/, Date.now() + 15000);
    } else if (what === 'frozen') {
        const cdp = await host.page.target().createCDPSession();
        await cdp.send('Page.setWebLifecycleState', {state: 'frozen'});
        const frozen = Date.now();
        rig.log('the hosting page frozen for 15 s');
        await lineBy(guest, 'guest', /waiting for the host/, frozen + 3500);
        while (Date.now() < frozen + 15000) {
            if (/has left/.test(await line(guest)))
                rig.fail(`the guest says "${await line(guest)}" while its host is frozen`);
            await rig.sleep(200);
        }
        const pictures = () => guest.page.evaluate(() => window.qcPage.guestLink.pictures());
        const before = await pictures();
        await cdp.send('Page.setWebLifecycleState', {state: 'active'});
        rig.log('thawed');
        await lineBy(guest, 'guest', /the host is (here|back)/, Date.now() + 15000);
        await lineBy(host, 'host', /player 2 is (here|back)/, Date.now() + 15000);
        // Headless Chromium's touch input to a page thawed so waits for
        // ever (seen here, not understood): the game going on is shown by
        // the pictures that come again, the whole one after the host's
        // return among them, and both canvases alike.
        await guest.waitFor('a picture after the thaw', 10, async () => (await pictures()) > before);
        await bothShow(host, guest, 'menu after the thaw', ['menu', '0', '0'], 15);
        // (the accessible-name query too waits for ever on the thawed page)
        const shown = await host.page.evaluate(() => document.getElementById('room-code').textContent);
        if (shown !== code)
            rig.fail(`the room code changed to ${shown}`);
        return;
    } else if (what === 'cut') {
        const cdp = await host.page.target().createCDPSession();
        await cdp.send('Network.enable');
        const network = offline => cdp.send('Network.emulateNetworkConditions',
                                            {offline, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
        await network(true);
        const cut = Date.now();
        rig.log('the hosting page offline for 40 s');
        await lineBy(host, 'host', /relay lost, reconnecting/, cut + 3500);
        await lineBy(guest, 'guest', /waiting for the host/, cut + 3500);
        while (Date.now() < cut + 40000) {
            if (/has left/.test(await line(guest)))
                rig.fail(`the guest says "${await line(guest)}" while its host is offline`);
            await rig.sleep(200);
        }
        await network(false);
        rig.log('back online');
        await lineBy(host, 'host', /player 2 is (here|back)/, Date.now() + 15000);
        await lineBy(guest, 'guest', /the host is (here|back)/, Date.now() + 15000);
    } else if (what === 'reload') {
        await host.page.reload();
        await lineBy(guest, 'guest', /waiting for the host/, Date.now() + 5000);
        await host.waitFor('the room code after the reload', 20, async () => !!(await host.roomCode()));
        if (await host.roomCode() !== code)
            rig.fail(`the reloaded page hosts room ${await host.roomCode()}, not ${code}`);
        rig.log(`reloaded: room ${code} again`);
        await lineBy(guest, 'guest', /the host is (here|back)/, Date.now() + 15000);
        await bothShow(host, guest, 'menu after the reload', ['menu', '0', '0'], 15);
    } else {
        rig.fail(`unknown test '${what}'`);
    }
    // the game goes on: the host's next screen on both
    await tap(f, 90, 115);
    await bothShow(host, guest, 'info', ['info'], 15);
    if (await host.roomCode() !== code)
        rig.fail(`the room code changed to ${await host.roomCode()}`);
});
