// The page half of online_host.sh: a page on a desktop viewport that hosts
// (index.html#host) through the relay that serves it, driven line by line
// from the shell script, which plays player 2 in the desktop program.
//
// Set by the script: WEB_PAGE_URL (the page at the relay, with #host).
// First two pages whose relay is not there, or no relay at all, must end at
// once with status 4 and the reason. Then prints "@room CODE" once the page has its room; then reads commands on
// standard input and answers each with "@ok" or "@fail WHY":
//   move X Y        the mouse over game pixel (X, Y)
//   down KEY, up KEY  a key (X's names: Up, Down, Left, x, d, c, ...)
//   same FILE S     waits up to S seconds until the canvas equals FILE.ppm
//                   (RGB565, 0 pixels off); a mismatch leaves page-*.ppm
//   ended S         waits up to S seconds for the game's end, answers its line
//   rate S          the game's passes a second over the next S seconds
//   rooms           how many "room CODE" lines the game has printed
// Everything else the rig logs goes out as lines of its own.
'use strict';
const path = require('path');
const rig = require('./rig');

const KEYS = {Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight', ctrl: 'Control',
              Control_L: 'Control'};

// the page's end (its line with "Start again", not a passing line): {status}
async function ended(game, what) {
    let g = null;
    await game.waitFor(what, 20, async () => !!(g = await game.page.evaluate(() =>
        !document.getElementById('status').hidden && !document.getElementById('again').hidden
            ? {status: document.getElementById('status-text').textContent} : null)));
    return g;
}

rig.run('online_host', async () => {
    const url = process.env.WEB_PAGE_URL;
    if (!url)
        rig.fail('WEB_PAGE_URL is not set (run online_host.sh)');
    const browser = await rig.launch();

    // refusals at the start: status 4, the program's reason below the
    // picture, and in the page's line in the words a guest's page has for it
    // (the same address joined)
    const base = url.replace(/#.*/, '');
    const refusals = [
        [`?relay=${encodeURIComponent('ws://127.0.0.1:1/relay')}`, 'quarryclash: cannot reach the relay at ws://127.0.0.1:1/relay'],
        [`?relay=${encodeURIComponent('http://127.0.0.1:1/relay')}`,
         "quarryclash: bad URL 'http://127.0.0.1:1/relay': it must start with ws:// or wss://"],
    ];
    const ENDED = ' The game has ended with exit status 4.';
    for (const [query, line] of refusals) {
        const refused = await rig.open(browser, `${base}${query}#host`, {viewport: {width: 800, height: 600}});
        let s = null;
        await refused.waitFor(`the refusal of ${query}`, 20, async () => (s = await refused.status()).ended);
        const guest = await rig.open(browser, `${base}${query}#join=K7QM4XPA`, {viewport: {width: 800, height: 600}});
        const g = await ended(guest, `a guest's refusal of ${query}`);
        if (!s.status.endsWith(ENDED) || s.status !== g.status + ENDED || s.messages.trim() !== line)
            rig.fail(`${query}: '${s.status}' with '${s.messages.trim()}', expected status 4 with '${line}' and a ` +
                     `guest's words, '${g.status}'`);
        await refused.page.close();
        await guest.page.close();
        rig.log(`refused: ${line}; "${g.status}" on the host and the guest`);
    }
    // the code as the page shows it, in its "Room code" (host.js hands it
    // to online.js, which writes it there)
    // over TLS (WEB_TLS_URL: the relay with --cert and --web, a certificate
    // of the test's own): the page's own relay is wss:, and a ws: one is
    // refused before the browser is asked
    if (process.env.WEB_TLS_URL) {
        const tls = process.env.WEB_TLS_URL;
        const secure = await rig.launch(['--ignore-certificate-errors']);
        const plain = tls.replace(/^https:/, 'ws:') + 'relay';
        const refused = await rig.open(secure, `${tls}index.html?relay=${encodeURIComponent(plain)}#host`);
        let s = null;
        await refused.waitFor('the refusal of a ws: relay', 20, async () => (s = await refused.status()).ended);
        const line = `quarryclash: a page served over https can reach only a wss:// relay, not ${plain}`;
        const guest = await rig.open(secure, `${tls}index.html?relay=${encodeURIComponent(plain)}#join=K7QM4XPA`);
        const g = await ended(guest, 'a guest\'s refusal of a ws: relay');
        if (s.status !== `${g.status}${ENDED}` || s.messages.trim() !== line)
            rig.fail(`ws: from https: '${s.status}' with '${s.messages.trim()}', expected status 4 with '${line}' ` +
                     `and a guest's words, '${g.status}'`);
        rig.log(`refused: ${line}; "${g.status}" on the host and the guest`);
        const hosting = await rig.open(secure, `${tls}index.html#host`);
        await hosting.waitFor('a room over wss:', 20, async () => !!(await hosting.roomCode()));
        const wss = tls.replace(/^https:/, 'wss:') + 'relay';
        if (!hosting.consoleText().includes(`room ${await hosting.roomCode()}`))
            rig.fail(`the page over https opened no room at ${wss}: ${hosting.consoleText()}`);
        rig.log(`a room over ${wss}, from the page that relay served over https`);
        await secure.close();
    }

    const game = await rig.open(browser, url, {viewport: {width: 800, height: 600}});
    await game.waitFor('the room code', 20, async () => !!(await game.roomCode()));
    const code = await game.roomCode();
    if (!game.consoleText().split('\n').includes(`room ${code}`))
        rig.fail(`the page got the code ${code} but the game's line is not in the console: ${game.consoleText()}`);
    console.log(`@room ${code}`);

    let seen = 0;
    await rig.commands(async (what, [a, b], line) => {
        if (what === 'move') {
            await game.move(+a, +b);
        } else if (what === 'down' || what === 'up') {
            await game.page.keyboard[what](KEYS[a] || a);
        } else if (what === 'same') {
            await game.waitSame(a, +b, path.join(rig.outDir(), `page-${++seen}.ppm`));
        } else if (what === 'ended') {
            let s = null;
            await game.waitFor('the game to end', +a, async () => (s = await game.status()).ended);
            return s.status;
        } else if (what === 'rate') {
            // passes a second over S seconds (one present a pass)
            const f0 = await game.framesPresented(), t0 = Date.now();
            await rig.sleep(+a * 1000);
            const f1 = await game.framesPresented(), t1 = Date.now();
            return ((f1 - f0) * 1000 / (t1 - t0)).toFixed(1);
        } else if (what === 'rooms') {
            // how often the game has said which room it has
            return game.consoleText().split('\n').filter(l => /^room /.test(l)).length;
        } else {
            throw new Error(`no such command '${line}'`);
        }
    });
});
