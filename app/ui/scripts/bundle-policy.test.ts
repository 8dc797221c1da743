import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { runInNewContext } from 'node:vm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
// @ts-expect-error plain JavaScript module without types
import { checkBundle, checkHtml, checkScript } from './bundle-policy.mjs';

const NONCE = '__MORVIKA_STYLE_NONCE__';
const INDEX_OK = `<!doctype html><html><head><style nonce="${NONCE}">a{}</style></head>
<body class="x"><div id="s"><svg viewBox="0 0 1 1"><path d="M0 0"/></svg></div>
<script>one()</script><div class="c"><script>two()</script></div></body></html>`;

describe('HTML pages', () => {
  it('accepts a page that fits the policy', () => {
    expect(checkHtml('index.html', INDEX_OK)).toEqual([]);
  });

  it.each([
    ['an inline style attribute', INDEX_OK.replace('<div id="s">', '<div id="s" style="color:red">'), 'inline style attribute on <div>'],
    ['a style attribute without quotes', INDEX_OK.replace('<div id="s">', '<div id=s style=color:red>'), 'inline style attribute on <div>'],
    ['an inline event handler', INDEX_OK.replace('<body class="x">', '<body class="x" onload="go()">'), 'inline event handler onload on <body>'],
    ['a javascript: link', INDEX_OK.replace('<div id="s">', '<a href="javascript:go()">x</a><div id="s">'), 'javascript: address on <a>'],
    ['a style element without the nonce', INDEX_OK.replace(` nonce="${NONCE}"`, ''), '<style> without nonce'],
    ['a third inline script', INDEX_OK.replace('</body>', '<script>three()</script></body>'), '3 inline scripts, expected 2'],
    ['a missing inline script', INDEX_OK.replace('<script>two()</script>', ''), '1 inline scripts, expected 2'],
  ])('finds %s', (_label, html, problem) => {
    const problems = checkHtml('index.html', html);
    expect(problems).toHaveLength(1);
    expect(problems[0]).toContain(problem);
  });

  it('counts scripts with a source as files, not inline scripts', () => {
    const html = `<html><head><style nonce="${NONCE}"></style></head><body><script type="module" src="/_app/x.js"></script></body></html>`;
    expect(checkHtml('splashscreen.html', html)).toEqual([]);
    expect(checkHtml('splashscreen.html', html.replace('</body>', '<script>x()</script></body>'))).toHaveLength(1);
  });
});

describe('script files', () => {
  it('accepts what the runtime does legitimately', () => {
    const code = [
      'e.style.cssText=n;e.style.setProperty("z-index",t)',
      'var t=document.createElement("template");t.innerHTML=\'<div class="a"><!></div>\'',
      'i.setAttribute("tabindex",o);l&&d.setAttribute("nonce",l)',
      'function retrieval(x){return x}retrieval(1);obj.eval2=1;a.evaluate(b)',
      'setTimeout(()=>h(),460)',
    ].join('\n');
    expect(checkScript('a.js', code)).toEqual([]);
  });

  it.each([
    ['eval', 'var x=eval("1+1")'],
    ['eval', 'window.x=1;(0,eval)(s)'],
    ['new Function', 'const f=new Function("a","return a")'],
    ['Function from a string', 'const f=Function("return this")()'],
    ['timer from a string', 'setTimeout("go()",10)'],
    ['inline style attribute in markup', 'var t=c(\'<div style="color:red"><!></div>\')'],
    ['inline style attribute in markup', 'var t=c(`<span class="x" style=\\"a\\">`)'],
    ['style attribute set from script', 'e.setAttribute("style","color:red")'],
    ['inline event handler in markup', 'var t=c(\'<button onclick="go()">\')'],
    ['javascript: address', 'a.href="javascript:void 0"'],
  ])('finds %s in %j', (rule, code) => {
    const problems = checkScript('chunk.js', `first line\n${code}`);
    expect(problems).toHaveLength(1);
    expect(problems[0]).toMatch(new RegExp(`^chunk\\.js:2: ${rule}`));
  });
});

describe('build directory', () => {
  let dir: string;
  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), 'bundle-policy-'));
    mkdirSync(join(dir, '_app/immutable/chunks'), { recursive: true });
    writeFileSync(join(dir, 'index.html'), INDEX_OK);
    writeFileSync(join(dir, 'splashscreen.html'), `<html><head><style nonce="${NONCE}"></style></head><body></body></html>`);
    writeFileSync(join(dir, '_app/immutable/chunks/a.js'), 'export const a=1;');
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  it('walks every file and names the one at fault', () => {
    expect(checkBundle(dir)).toEqual([]);
    writeFileSync(join(dir, '_app/immutable/chunks/b.js'), 'x=1;\nnew Function("return 1")');
    expect(checkBundle(dir)).toEqual([expect.stringMatching(/^_app\/immutable\/chunks\/b\.js:2: new Function/)]);
  });

  it('requires both pages and the bundled scripts', () => {
    rmSync(join(dir, 'splashscreen.html'));
    rmSync(join(dir, '_app'), { recursive: true });
    expect(checkBundle(dir)).toEqual(['splashscreen.html: missing', '_app/immutable: no script files']);
  });
});

describe('boot splash of index.html', () => {
  const template = readFileSync(new URL('../src/app.html', import.meta.url), 'utf8');
  const remover = /<script>([\s\S]*?)<\/script>/.exec(template)![1];

  interface Splash {
    classes: string[];
    removed: number;
  }

  function boot(options: { reducedMotion?: boolean; withSplash?: boolean } = {}) {
    const splash: Splash = { classes: [], removed: 0 };
    const element = { classList: { add: (c: string) => splash.classes.push(c) }, remove: () => (splash.removed += 1) };
    const listeners: { type: string; cb: () => void; once: boolean }[] = [];
    const window = {
      matchMedia: (q: string) => ({ matches: q === '(prefers-reduced-motion: reduce)' && options.reducedMotion === true }),
      addEventListener: (type: string, cb: () => void, o?: { once?: boolean }) => listeners.push({ type, cb, once: !!o?.once }),
    };
    const dispatch = (type: string) => {
      for (const l of [...listeners]) {
        if (l.type !== type) continue;
        if (l.once) listeners.splice(listeners.indexOf(l), 1);
        l.cb();
      }
    };
    const document = { getElementById: (id: string) => (id === 'zv-boot-splash' && options.withSplash !== false ? element : null) };
    runInNewContext(remover, { window, document, setTimeout });
    return { splash, dispatch };
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('fades out on the ready signal and is removed 460 ms later, once', () => {
    const { splash, dispatch } = boot();
    dispatch('zv:app-ready');
    dispatch('zv:app-ready');
    expect(splash.classes).toEqual(['zv-boot-splash--out']);
    vi.advanceTimersByTime(459);
    expect(splash.removed).toBe(0);
    vi.advanceTimersByTime(1);
    expect(splash.removed).toBe(1);
    vi.advanceTimersByTime(10000);
    expect(splash).toEqual({ classes: ['zv-boot-splash--out'], removed: 1 });
  });

  it('goes by itself after 6 s when the ready signal never comes', () => {
    const { splash, dispatch } = boot();
    vi.advanceTimersByTime(5999);
    expect(splash.classes).toEqual([]);
    vi.advanceTimersByTime(461);
    expect(splash).toEqual({ classes: ['zv-boot-splash--out'], removed: 1 });
    dispatch('zv:app-ready');
    vi.advanceTimersByTime(1000);
    expect(splash.removed).toBe(1);
  });

  it('never shows and starts no timer when reduced motion is preferred', () => {
    const { splash } = boot({ reducedMotion: true });
    expect(splash).toEqual({ classes: [], removed: 1 });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does nothing without the splash element', () => {
    boot({ withSplash: false });
    expect(vi.getTimerCount()).toBe(0);
  });
});
