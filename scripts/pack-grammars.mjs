#!/usr/bin/env node
// Packs every grammar of the npm package tm-grammars, with its metadata and licence texts, into
// one zstd-compressed blob that the build embeds. Layout of the decompressed blob:
//   "PMTG1\n", u32 little-endian index length, the index (JSON), then the texts it points into.
import { readFileSync, writeFileSync, renameSync, mkdirSync, unlinkSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const pkg = join(root, 'tools/node_modules/tm-grammars');
const out = process.argv[2] || join(root, 'third_party/tm-grammars/grammars.zst');

const { grammars, injections } = await import(pathToFileURL(join(pkg, 'index.js')).href);
const texts = [];
let offset = 0;
function addText(text) {
  const buf = Buffer.from(text, 'utf8');
  texts.push(buf);
  const at = { offset, size: buf.length };
  offset += buf.length;
  return at;
}

const entries = [];
function addGrammar(meta, lookup) {
  const raw = JSON.parse(readFileSync(join(pkg, 'grammars', meta.name + '.json'), 'utf8'));
  const at = addText(JSON.stringify(raw));
  entries.push({
    name: meta.name,
    scopeName: meta.scopeName,
    aliases: meta.aliases || [],
    injectTo: meta.injectTo || [],
    lookup,
    offset: at.offset,
    size: at.size,
  });
}
for (const g of grammars) addGrammar(g, true);
for (const g of injections) addGrammar(g, false);

const version = JSON.parse(readFileSync(join(pkg, 'package.json'), 'utf8')).version;
const licence = addText(
  `tm-grammars ${version}\n\n` + readFileSync(join(pkg, 'LICENSE'), 'utf8') + '\n\n' +
  readFileSync(join(pkg, 'NOTICE'), 'utf8'));
const index = Buffer.from(JSON.stringify({ version, grammars: entries, licence }), 'utf8');
const head = Buffer.alloc(10);
head.write('PMTG1\n', 0, 'latin1');
head.writeUInt32LE(index.length, 6);
const payload = Buffer.concat([head, index, ...texts]);

mkdirSync(dirname(out), { recursive: true });
// Compressed from a file so that the frame records its size and decoding allocates once.
writeFileSync(out + '.raw', payload);
const z = spawnSync('zstd', ['-19', '-q', '-f', out + '.raw', '-o', out + '.tmp']);
unlinkSync(out + '.raw');
if (z.status !== 0) {
  process.stderr.write('pack-grammars: zstd failed: ' + (z.stderr || '') + '\n');
  process.exit(1);
}
renameSync(out + '.tmp', out);
