// Texts from the cloud and from customers (names, notes, errors, release notes) reach the screen as text only.
// This check fails on every way of handing the browser a string to parse as markup: `{@html` in any Svelte
// component of the interface, and innerHTML, outerHTML, insertAdjacentHTML or document.write in its sources.
//
//   node scripts/text-only.mjs <interface dir>     (CTest's ui_text_only; exit 1 with the places found)
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

/** Markup in a component template. */
export const SVELTE_RULES = [['{@html', /\{@html\b/]];

/** Markup handed to the DOM from a script. */
export const SOURCE_RULES = [
  ['innerHTML', /\binnerHTML\b/],
  ['outerHTML', /\bouterHTML\b/],
  ['insertAdjacentHTML', /\binsertAdjacentHTML\b/],
  ['document.write', /\bdocument\s*\.\s*write(?:ln)?\b/],
];

const SOURCE_FILES = /\.(svelte|[cm]?[jt]s|html)$/;
// Generated or installed, never written here; and this check's own fixture, which holds every rule on purpose.
const SKIPPED_DIRS = new Set(['node_modules', 'build', '.svelte-kit', '.harness-build', '.results', 'fixtures']);

function* files(dir) {
  const entries = readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const entry of entries) {
    if (entry.isDirectory()) {
      if (!SKIPPED_DIRS.has(entry.name)) yield* files(join(dir, entry.name));
    } else if (entry.isFile()) {
      yield join(dir, entry.name);
    }
  }
}

function scan(file, rules, base, found) {
  const lines = readFileSync(file, 'utf8').split('\n');
  lines.forEach((text, i) => {
    for (const [what, rule] of rules) {
      if (rule.test(text)) found.push({ file: relative(base, file), line: i + 1, what });
    }
  });
}

/**
 * Every offending line: `{@html` in the .svelte files below `svelteRoots`, the DOM markup sinks in the source
 * files below `sourceRoots`. Paths are relative to `base`.
 */
export function findRawHtml({ base, svelteRoots, sourceRoots }) {
  const found = [];
  for (const root of svelteRoots) {
    for (const file of files(root)) if (file.endsWith('.svelte')) scan(file, SVELTE_RULES, base, found);
  }
  for (const root of sourceRoots) {
    for (const file of files(root)) if (SOURCE_FILES.test(file)) scan(file, SOURCE_RULES, base, found);
  }
  return found;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const ui = process.argv[2] ?? '.';
  const found = findRawHtml({ base: ui, svelteRoots: [ui], sourceRoots: [join(ui, 'src')] });
  for (const f of found) console.error(`${f.file}:${f.line}: ${f.what} — texts are shown as text only`);
  if (found.length > 0) process.exit(1);
  console.log('text only: no {@html} and no HTML sinks');
}
