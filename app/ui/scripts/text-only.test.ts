import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain ES module without types, run by CTest as it is
import { findRawHtml } from './text-only.mjs';

const ui = join(__dirname, '..');
const fixture = join(__dirname, 'fixtures', 'raw-html');

describe('the text-only check', () => {
  it('names each way of parsing markup, with its file and line, and passes clean files', () => {
    const found = findRawHtml({ base: fixture, svelteRoots: [fixture], sourceRoots: [fixture] });
    expect(found).toEqual([
      { file: 'Notes.svelte', line: 5, what: '{@html' },
      { file: 'sinks.ts', line: 2, what: 'innerHTML' },
      { file: 'sinks.ts', line: 3, what: 'outerHTML' },
      { file: 'sinks.ts', line: 4, what: 'insertAdjacentHTML' },
      { file: 'sinks.ts', line: 5, what: 'document.write' },
    ]);
  });

  it('finds nothing in the interface itself', () => {
    expect(findRawHtml({ base: ui, svelteRoots: [ui], sourceRoots: [join(ui, 'src')] })).toEqual([]);
  });
});
