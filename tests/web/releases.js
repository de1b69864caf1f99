// Releases for the tests of a new release: the files of a release folder,
// and a second release made from the first (offline.js, rooms.js).
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const rig = require('./rig');

// a file's precompressed copy (NAME.gz, NAME.br beside NAME), which a
// server may send in the file's place: not a file of the release to keep
function precompressed(site, rel) {
    return /\.(gz|br)$/.test(rel) && fs.existsSync(path.join(site, rel.slice(0, -3)));
}

// every file of a release folder (relative, '/'-separated) but the worker
// and the precompressed copies
function releaseFiles(site) {
    const out = [];
    (function walk(rel) {
        for (const e of fs.readdirSync(path.join(site, rel), {withFileTypes: true})) {
            const r = rel ? `${rel}/${e.name}` : e.name;
            if (e.isDirectory())
                walk(r);
            else if (r !== 'sw.js' && !precompressed(site, r))
                out.push(r);
        }
    })('');
    return out.sort();
}

// A second release from the first: every file changed where a change keeps
// it working (a comment, a custom section of the .wasm, bytes past the end of
// a PNG or of the data that no file of it reaches), then its own worker.
function secondRelease(first, dir) {
    fs.rmSync(dir, {recursive: true, force: true});
    fs.cpSync(first, dir, {recursive: true});
    // the first release's precompressed copies would no longer match
    for (const e of fs.readdirSync(dir))
        if (precompressed(dir, e))
            fs.rmSync(path.join(dir, e));
    const mark = 'second release';
    for (const f of releaseFiles(dir)) {
        const file = path.join(dir, f);
        const b = fs.readFileSync(file);
        let changed;
        if (f.endsWith('.html'))
            changed = Buffer.concat([b, Buffer.from(`<!-- ${mark} -->\n`)]);
        else if (f.endsWith('.js'))
            changed = Buffer.concat([b, Buffer.from(`\n// ${mark}\n`)]);
        else if (f.endsWith('.webmanifest'))
            changed = Buffer.concat([b, Buffer.from('\n')]);
        else if (f.endsWith('.wasm')) {
            const name = Buffer.from('release'), body = Buffer.concat([Buffer.from([name.length]), name, Buffer.from(mark)]);
            changed = Buffer.concat([b, Buffer.from([0, body.length]), body]);
        } else if (f.endsWith('.png')) {
            // past the image's end chunk, which decoders stop at
            changed = Buffer.concat([b, Buffer.from(mark)]);
        } else
            changed = Buffer.concat([b, Buffer.from(`\n${mark}\n`)]);
        fs.writeFileSync(file, changed);
    }
    for (const v of ['WEB_PYTHON', 'WEB_WORKER_TOOL', 'WEB_WORKER_TEMPLATE'])
        if (!process.env[v])
            rig.fail(`${v} is not set`);
    execFileSync(process.env.WEB_PYTHON, [process.env.WEB_WORKER_TOOL, process.env.WEB_WORKER_TEMPLATE, dir, '--all']);
    return dir;
}

// copies the files of release `from` over the served folder `to`
function serveInPlace(from, to, skip = []) {
    for (const f of releaseFiles(from).concat(['sw.js']))
        if (!skip.includes(f))
            fs.copyFileSync(path.join(from, f), path.join(to, f));
}

module.exports = {precompressed, releaseFiles, secondRelease, serveInPlace};
