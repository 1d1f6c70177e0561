#!/usr/bin/env node
// Writes a C++ source that embeds a file's bytes: embed-bytes.mjs IN OUT SYMBOL defines
// `extern "C" const unsigned char SYMBOL[]` and `SYMBOL_size`. String literals in chunks keep
// the compiler fast on megabytes of data.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const [input, output, symbol] = process.argv.slice(2);
if (!input || !output || !/^[A-Za-z_][A-Za-z0-9_]*$/.test(symbol || '')) {
  process.stderr.write('usage: embed-bytes.mjs IN OUT SYMBOL\n');
  process.exit(2);
}
const bytes = readFileSync(input);
const lines = [];
let line = '';
for (const b of bytes) {
  if (b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c && b !== 0x3f) line += String.fromCharCode(b);
  else line += '\\' + b.toString(8).padStart(3, '0');
  if (line.length >= 4000) {
    lines.push('"' + line + '"');
    line = '';
  }
}
lines.push('"' + line + '"');
const text = `// Generated from ${input.split('/').pop()}; do not edit.
extern "C" const unsigned long ${symbol}_size = ${bytes.length}ul;
extern "C" const unsigned char ${symbol}[${bytes.length + 1}] =
${lines.join('\n')};
`;
writeFileSync(output + '.tmp', text);
renameSync(output + '.tmp', output);
