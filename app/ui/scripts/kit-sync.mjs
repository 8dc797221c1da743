// The interface's tsconfig.json extends the one SvelteKit generates (.svelte-kit/), which a fresh clone does not
// have until something has run `svelte-kit sync`, as the interface's own build, its unit tests and its type check
// do. A Vite build of pages outside the interface's own build (the browser suite's harness, the benchmarks'
// pages) compiles the same TypeScript against that tsconfig.json, so it runs this first.
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');

export function syncKit() {
  const sync = spawnSync(join(ui, 'node_modules', '.bin', 'svelte-kit'), ['sync'], { cwd: ui, stdio: 'inherit' });
  if (sync.status !== 0) throw new Error(`svelte-kit sync ended with ${sync.status ?? sync.signal}`);
}
