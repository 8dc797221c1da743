#!/usr/bin/env node
// Checks the built interface against the window's content security policy: the policy lets scripts run only
// from the bundle's own files and the hashed inline scripts of index.html, and styles only from the bundle's
// style sheets and the nonce-stamped style elements. So the bundle must not need eval or string-compiled
// functions, inline style attributes, inline event handlers or javascript: addresses, and every style element
// of an HTML page must carry the placeholder that the host replaces with the response's nonce.
//
//   node scripts/bundle-policy.mjs <build-dir>
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const STYLE_NONCE_PLACEHOLDER = '__MORVIKA_STYLE_NONCE__';

/** Inline scripts each HTML page may carry (their hashes go into the policy when the bundle is embedded). */
export const INLINE_SCRIPTS = { 'index.html': 2, 'splashscreen.html': 0 };

const SCRIPT_RULES = [
  { name: 'eval', pattern: /(?<![\w$])eval\s*[()]/ },
  { name: 'new Function', pattern: /\bnew\s+Function\s*\(/ },
  { name: 'Function from a string', pattern: /(?<![\w$.])(?<!\bnew\s+)Function\s*\(\s*["'`]/ },
  { name: 'timer from a string', pattern: /\bset(?:Timeout|Interval)\s*\(\s*["'`]/ },
  { name: 'inline style attribute in markup', pattern: /<[a-zA-Z][^<>]*\sstyle\s*=\s*\\?["'`]/ },
  { name: 'style attribute set from script', pattern: /\.setAttribute\s*\(\s*["'`]style["'`]/ },
  { name: 'inline event handler in markup', pattern: /<[a-zA-Z][^<>]*\son[a-z]+\s*=\s*\\?["'`]/ },
  { name: 'javascript: address', pattern: /["'`]javascript:/i },
];

const TAG = /<([a-zA-Z][\w:-]*)((?:\s+[^\s=>/]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*\/?>/g;

function attributesOf(text) {
  const attrs = new Map();
  for (const m of text.matchAll(/([^\s=>/]+)(?:\s*=\s*("([^"]*)"|'([^']*)'|[^\s>]+))?/g)) {
    attrs.set(m[1].toLowerCase(), m[3] ?? m[4] ?? m[2] ?? '');
  }
  return attrs;
}

/** Violations of one HTML document; `name` is its path below the build directory. */
export function checkHtml(name, html) {
  const problems = [];
  let inlineScripts = 0;
  for (const tag of html.matchAll(TAG)) {
    const element = tag[1].toLowerCase();
    const attrs = attributesOf(tag[2] ?? '');
    if (attrs.has('style')) problems.push(`${name}: inline style attribute on <${element}>`);
    for (const attr of attrs.keys()) {
      if (/^on[a-z]+$/.test(attr)) problems.push(`${name}: inline event handler ${attr} on <${element}>`);
    }
    for (const attr of ['href', 'src', 'action', 'data']) {
      if (/^\s*javascript:/i.test(attrs.get(attr) ?? '')) problems.push(`${name}: javascript: address on <${element}>`);
    }
    if (element === 'script' && !attrs.has('src')) inlineScripts += 1;
    if (element === 'style' && attrs.get('nonce') !== STYLE_NONCE_PLACEHOLDER) {
      problems.push(`${name}: <style> without nonce="${STYLE_NONCE_PLACEHOLDER}"`);
    }
  }
  const allowed = INLINE_SCRIPTS[name];
  if (allowed !== undefined && inlineScripts !== allowed) {
    problems.push(`${name}: ${inlineScripts} inline scripts, expected ${allowed}`);
  } else if (allowed === undefined && inlineScripts > 0) {
    problems.push(`${name}: ${inlineScripts} inline scripts, expected none`);
  }
  return problems;
}

/** Violations of one script file. */
export function checkScript(name, code) {
  const problems = [];
  const lines = code.split('\n');
  for (const rule of SCRIPT_RULES) {
    lines.forEach((line, i) => {
      const m = rule.pattern.exec(line);
      if (!m) return;
      const start = Math.max(0, m.index - 40);
      problems.push(`${name}:${i + 1}: ${rule.name}: …${line.slice(start, m.index + 60)}…`);
    });
  }
  return problems;
}

function filesBelow(dir) {
  const out = [];
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) out.push(...filesBelow(path));
    else out.push(path);
  }
  return out;
}

/** Every violation in a build directory; empty when the bundle fits the policy. */
export function checkBundle(dir) {
  const problems = [];
  const files = filesBelow(dir).map((path) => ({ path, name: relative(dir, path).split(sep).join('/') }));
  for (const required of Object.keys(INLINE_SCRIPTS)) {
    if (!files.some((f) => f.name === required)) problems.push(`${required}: missing`);
  }
  if (!files.some((f) => f.name.startsWith('_app/immutable/') && f.name.endsWith('.js'))) {
    problems.push('_app/immutable: no script files');
  }
  for (const { path, name } of files) {
    if (name.endsWith('.html')) problems.push(...checkHtml(name, readFileSync(path, 'utf8')));
    else if (name.endsWith('.js') || name.endsWith('.mjs')) problems.push(...checkScript(name, readFileSync(path, 'utf8')));
  }
  return problems;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: bundle-policy.mjs <build-dir>');
    process.exit(2);
  }
  const problems = checkBundle(dir);
  for (const p of problems) console.error(p);
  if (problems.length > 0) {
    console.error(`bundle policy: ${problems.length} violation(s) in ${dir}`);
    process.exit(1);
  }
  console.log(`bundle policy: ${dir} fits the content security policy`);
}
