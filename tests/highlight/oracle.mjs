// The reference tokenizer as a test oracle: vscode-textmate on vscode-oniguruma.
// Reads {cases: [{root, lines, grammars?, injections?}]} as JSON from the file in argv[2] and
// writes, per case, per line, the tokens as [text, scopes] (or {error}) to argv[3].
// Without `grammars` a case uses every grammar of tm-grammars with its injection targets.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const tools = resolve(process.argv[4] || '.', 'tools/node_modules');
const require = createRequire(join(tools, 'noop.js'));
const vsctm = require('vscode-textmate');
const onig = require('vscode-oniguruma');
const tm = await import(pathToFileURL(join(tools, 'tm-grammars/index.js')).href);

const wasm = readFileSync(join(tools, 'vscode-oniguruma/release/onig.wasm')).buffer;
await onig.loadWASM(wasm);
const onigLib = Promise.resolve({
  createOnigScanner: (s) => new onig.OnigScanner(s),
  createOnigString: (s) => new onig.OnigString(s),
});

const builtin = new Map();
for (const g of [...tm.grammars, ...tm.injections]) builtin.set(g.scopeName, g);
const builtinInjections = (scope) =>
  tm.injections.filter((g) => (g.injectTo || []).includes(scope)).map((g) => g.scopeName);

function registryFor(c) {
  if (c.grammars) {
    const own = new Map(c.grammars.map((g) => [g.scopeName, g]));
    return new vsctm.Registry({
      onigLib,
      loadGrammar: async (scope) => (own.has(scope) ? structuredClone(own.get(scope)) : null),
      getInjections: (scope) => (c.injections || {})[scope] || [],
    });
  }
  return new vsctm.Registry({
    onigLib,
    loadGrammar: async (scope) => {
      const g = builtin.get(scope);
      if (!g) return null;
      return JSON.parse(readFileSync(join(tools, 'tm-grammars/grammars', g.name + '.json'), 'utf8'));
    },
    getInjections: builtinInjections,
  });
}

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const out = [];
const origError = console.error;
console.error = () => {};  // the tokenizer reports endless-loop guards here
for (const c of input.cases) {
  try {
    const grammar = await registryFor(c).loadGrammar(c.root);
    if (!grammar) throw new Error('no grammar ' + c.root);
    let state = vsctm.INITIAL;
    const lines = [];
    for (const line of c.lines) {
      const r = grammar.tokenizeLine(line, state);
      lines.push(r.tokens.map((t) => [line.substring(t.startIndex, t.endIndex), t.scopes]));
      state = r.ruleStack;
    }
    out.push(lines);
  } catch (e) {
    out.push({ error: String(e && e.message ? e.message : e) });
  }
}
console.error = origError;
writeFileSync(process.argv[3], JSON.stringify(out));
