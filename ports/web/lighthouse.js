// Lighthouse's figures for a first visit of the web release (ports/web/bench.sh):
// the release served from 127.0.0.1 twice, plain (as `python3 -m http.server`
// serves it: no compression, Last-Modified and 304 Not Modified) and
// compressed (as a host that sends the release's precompressed quarryclash.*.br
// or .gz copies where it has them and gzips the rest on the fly), each run
// with Lighthouse's mobile defaults (a slow 4G link and the CPU slowed down
// 4 times, both simulated) in alternating rounds; prints a Markdown report.
//
// Environment: LH_SITE (the unpacked release's folder), LH_MODULES (the
// node_modules with lighthouse, installed by bench.sh from
// ports/web/lighthouse/package-lock.json), LH_OUT (a folder for the
// reports), LH_ROUNDS (3), WEB_CHROMIUM (/usr/bin/chromium); LH_BASELINE:
// the folder of another release (an older one), measured in the same
// rounds beside it.
//
// The browser resolves no host name but the loopback's: nothing reaches past
// the local server, whatever a page or Lighthouse itself would ask for.
'use strict';
const fs = require('fs');
const path = require('path');
const http = require('http');
const zlib = require('zlib');
const {execFile} = require('child_process');

for (const v of ['LH_SITE', 'LH_MODULES', 'LH_OUT']) {
    if (!process.env[v]) {
        console.error(`lighthouse.js: ${v} is not set (run ports/web/bench.sh)`);
        process.exit(2);
    }
}
const sites = {release: fs.realpathSync(process.env.LH_SITE)};
if (process.env.LH_BASELINE)
    sites.baseline = fs.realpathSync(process.env.LH_BASELINE);
const out = process.env.LH_OUT;
const rounds = +(process.env.LH_ROUNDS || 3);
const chromium = process.env.WEB_CHROMIUM || '/usr/bin/chromium';
const cli = path.join(process.env.LH_MODULES, 'lighthouse', 'cli', 'index.js');

const TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.data': 'application/octet-stream', '.txt': 'text/plain; charset=utf-8', '.png': 'image/png',
    '.webmanifest': 'application/manifest+json'
};
// what a host compresses on the fly: text and WebAssembly, not PNG
const COMPRESSIBLE = new Set(['.html', '.js', '.wasm', '.data', '.txt', '.webmanifest']);

// A static server of the release in `site` on 127.0.0.1; compressed: see
// above.
function serve(site, compressed) {
    const server = http.createServer((req, res) => {
        let rel;
        try {
            rel = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
        } catch (e) {
            res.writeHead(400).end();
            return;
        }
        if (rel.endsWith('/'))
            rel += 'index.html';
        const file = path.resolve(site, '.' + rel);
        let stat = null;
        try {
            stat = file.startsWith(site + path.sep) ? fs.statSync(file) : null;
        } catch (e) { /* missing */ }
        if (!stat || !stat.isFile()) {
            res.writeHead(404, {'Content-Type': 'text/plain'}).end('not found');
            return;
        }
        const modified = new Date(Math.floor(stat.mtimeMs / 1000) * 1000);
        const since = Date.parse(req.headers['if-modified-since'] || '');
        if (!Number.isNaN(since) && modified.getTime() <= since) {
            res.writeHead(304).end();
            return;
        }
        const ext = path.extname(file);
        const headers = {'Content-Type': TYPES[ext] || 'application/octet-stream',
                         'Last-Modified': modified.toUTCString()};
        const accepts = String(req.headers['accept-encoding'] || '');
        let body = fs.readFileSync(file);
        if (compressed && COMPRESSIBLE.has(ext)) {
            headers['Vary'] = 'Accept-Encoding';
            if (/\bbr\b/.test(accepts) && fs.existsSync(file + '.br')) {
                body = fs.readFileSync(file + '.br');
                headers['Content-Encoding'] = 'br';
            } else if (/\bgzip\b/.test(accepts)) {
                body = fs.existsSync(file + '.gz') ? fs.readFileSync(file + '.gz') : zlib.gzipSync(body, {level: 6});
                headers['Content-Encoding'] = 'gzip';
            }
        }
        headers['Content-Length'] = body.length;
        res.writeHead(200, headers);
        res.end(req.method === 'HEAD' ? undefined : body);
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => resolve(server));
    });
}

function lighthouse(url, report) {
    const flags = ['--headless=new', '--no-sandbox', '--no-first-run', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync', '--disable-default-apps',
                   '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];
    const args = [cli, url, '--quiet', '--output=json', `--output-path=${report}`,
                  '--only-categories=performance,accessibility,best-practices,seo',
                  `--chrome-flags=${flags.join(' ')}`];
    return new Promise((resolve, reject) => {
        execFile(process.execPath, args, {env: Object.assign({}, process.env, {CHROME_PATH: chromium}),
                                          maxBuffer: 1 << 26},
                 (err, stdout, stderr) => {
                     if (err)
                         return reject(new Error(`lighthouse failed: ${stderr || err.message}`));
                     resolve(JSON.parse(fs.readFileSync(report, 'utf8')));
                 });
    });
}

// the figures of one report
function figures(r) {
    const a = r.audits;
    const num = id => (a[id] && typeof a[id].numericValue === 'number') ? a[id].numericValue : NaN;
    // NaN where the audit could not run (Lighthouse 12 and Chromium 156: the
    // gatherers of the render-blocking and LCP-element audits fail on the
    // newer trace)
    const failed = id => !a[id] || a[id].scoreDisplayMode === 'error';
    const savings = id => failed(id) ? NaN : (a[id].details && a[id].details.overallSavingsMs) || 0;
    const bytes = id => failed(id) ? NaN : (a[id].details && a[id].details.overallSavingsBytes) || 0;
    let lcpElement = '';
    try {
        lcpElement = a['largest-contentful-paint-element'].details.items[0].items[0].node.snippet;
    } catch (e) { /* none */ }
    return {
        performance: r.categories.performance.score, seo: r.categories.seo.score,
        accessibility: r.categories.accessibility.score, bestPractices: r.categories['best-practices'].score,
        fcp: num('first-contentful-paint'), lcp: num('largest-contentful-paint'), tbt: num('total-blocking-time'),
        si: num('speed-index'), cls: num('cumulative-layout-shift'),
        renderBlocking: savings('render-blocking-resources'), compression: bytes('uses-text-compression'),
        transfer: num('total-byte-weight'), lcpElement,
        failedSeo: r.categories.seo.auditRefs.filter(ref => ref.weight > 0 && a[ref.id].score !== null &&
                                                      a[ref.id].score < 1).map(ref => ref.id)
    };
}

const median = xs => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const na = text => text === 'NaN' ? 'n/a' : text;

(async () => {
    fs.mkdirSync(out, {recursive: true});
    const servers = {}, runs = {};
    for (const [name, site] of Object.entries(sites)) {
        for (const compressed of [false, true]) {
            const kind = (compressed ? 'compressed' : 'plain') + (name === 'release' ? '' : ` (${name})`);
            servers[kind] = await serve(site, compressed);
            runs[kind] = [];
        }
    }
    try {
        for (let k = 0; k < rounds; k++) {
            for (const kind of Object.keys(servers)) {
                const url = `http://127.0.0.1:${servers[kind].address().port}/`;
                const f = figures(await lighthouse(url, path.join(out, `${kind.replace(/\W+/g, '-')}-${k + 1}.json`)));
                runs[kind].push(f);
                console.error(`[lighthouse] ${kind} ${k + 1}: performance ${f.performance}, LCP ${f.lcp.toFixed(0)} ms`);
            }
        }
    } finally {
        for (const s of Object.values(servers))
            s.close();
    }
    const lines = [`Lighthouse ${require(path.join(process.env.LH_MODULES, 'lighthouse', 'package.json')).version}, ` +
                   `mobile (simulated slow 4G, CPU 4x slower), a first visit; median of ${rounds} runs ` +
                   '(each run in brackets):', '',
                   '| Served | performance | LCP, s | FCP, s | TBT, ms | speed index, s | CLS | render-blocking, ms | ' +
                   'to gain by compression, KiB | bytes loaded, KiB | SEO | accessibility | best practices |',
                   '|---|---|---|---|---|---|---|---|---|---|---|---|---|'];
    for (const [kind, fs_] of Object.entries(runs)) {
        const m = key => median(fs_.map(f => f[key]));
        const each = (key, scale, digits) => fs_.map(f => (f[key] / scale).toFixed(digits)).join(', ');
        lines.push(`| ${kind} | ${m('performance').toFixed(2)} (${each('performance', 1, 2)}) | ` +
                   `${(m('lcp') / 1000).toFixed(2)} (${each('lcp', 1000, 2)}) | ${(m('fcp') / 1000).toFixed(2)} | ` +
                   `${m('tbt').toFixed(0)} | ${(m('si') / 1000).toFixed(2)} | ${m('cls').toFixed(3)} | ` +
                   `${na(m('renderBlocking').toFixed(0))} | ${na((m('compression') / 1024).toFixed(0))} | ` +
                   `${(m('transfer') / 1024).toFixed(0)} | ${m('seo').toFixed(2)} | ${m('accessibility').toFixed(2)} | ` +
                   `${m('bestPractices').toFixed(2)} |`);
    }
    const all = runs.plain.concat(runs.compressed);
    const elements = [...new Set(all.map(f => f.lcpElement).filter(Boolean))];
    const seo = [...new Set([].concat(...all.map(f => f.failedSeo)))];
    lines.push('', `The largest contentful paint: ${elements.map(e => '`' + e.replace(/`/g, "'") + '`').join(', ') ||
                                                    'not named (its audit failed)'}; ` +
               `SEO audits failed: ${seo.join(', ') || 'none'}.`, '');
    console.log(lines.join('\n'));
})().catch(e => {
    console.error(e.stack || String(e));
    process.exit(1);
});
