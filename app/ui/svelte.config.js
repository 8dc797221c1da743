import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';

// The version the bundle is built as (/_app/version.json, and the name of the client runtime's global): the
// package's own rather than the time of the build, so that the same sources always give the same bytes.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // A single-page application: every path that has no file of its own is answered with index.html by
    // the host (the window's asset protocol or the test bridge), and the router takes it from there.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: true }),
    version: { name: version },
    // Root-relative asset paths: a reload on a deep route such as /pos/stok/sayim must still find /_app/.
    paths: { relative: false },
    // The browser suite and its harness are type-checked with the rest of the interface.
    typescript: {
      config: (tsconfig) => {
        tsconfig.include.push('../e2e/**/*.ts', '../e2e/**/*.svelte', '../bench/**/*.ts');
        tsconfig.exclude.push('../e2e/.harness-build/**', '../e2e/.results/**');
      },
    },
  },
};

export default config;
