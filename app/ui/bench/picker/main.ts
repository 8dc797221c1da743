// Runs in Chromium: the picker's filtering against a plain filter, keystroke by keystroke, and the time from
// a keystroke in the real picker to the next painted frame. Results go to window.__benchResult.
import '../../src/app.css';
import { mount, tick } from 'svelte';
import MenuPicker from '../../src/lib/components/MenuPicker.svelte';
import { buildMenuIndex, filterMenu } from '../../src/lib/menu-picker';
import { generatedMenu, TYPED_WORDS } from './menu';

const REPEATS = 40;

function keystrokes(): string[] {
  const out: string[] = [];
  for (const word of TYPED_WORDS) for (let i = 1; i <= word.length; i++) out.push(word.slice(0, i));
  return out;
}

function timed(run: () => unknown): number {
  const start = performance.now();
  for (let r = 0; r < REPEATS; r++) run();
  return (performance.now() - start) / REPEATS;
}

const nextPaint = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => {
    // The frame is painted once the task after its rAF callbacks runs.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  }));

async function run() {
  const menu = generatedMenu();
  const typed = keystrokes();

  const indexStart = performance.now();
  const index = buildMenuIndex(menu.items);
  const indexMs = performance.now() - indexStart;

  const picker: number[] = [];
  const plain: number[] = [];
  let matches = 0;
  for (const query of typed) {
    // Alternate which runs first so that neither gains from a warmer cache.
    const p = timed(() => filterMenu(index, query, null));
    const q = timed(() => {
      const needle = query.toLowerCase();
      return menu.items.filter((item) => item.name.toLowerCase().includes(needle));
    });
    picker.push(p);
    plain.push(q);
    matches += filterMenu(index, query, null).length;
  }

  const target = document.getElementById('bench')!;
  target.style.height = '100vh';
  mount(MenuPicker, { target, props: { menu, onadd: () => {} } });
  await tick();
  await nextPaint();
  const input = target.querySelector<HTMLInputElement>('input[type="search"]')!;
  const painted: number[] = [];
  for (const word of TYPED_WORDS) {
    for (let i = 1; i <= word.length; i++) {
      const start = performance.now();
      input.value = word.slice(0, i);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await nextPaint();
      painted.push(performance.now() - start);
    }
    input.value = '';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await nextPaint();
  }

  const sum = (xs: number[]) => xs.reduce((a, b) => a + b, 0);
  const sorted = [...painted].sort((a, b) => a - b);
  (window as unknown as { __benchResult: unknown }).__benchResult = {
    items: menu.items.length,
    categories: menu.categories.length,
    keystrokes: typed.length,
    matches,
    indexMs,
    pickerMean: sum(picker) / picker.length,
    pickerMax: Math.max(...picker),
    plainMean: sum(plain) / plain.length,
    plainMax: Math.max(...plain),
    ratio: sum(picker) / sum(plain),
    paintMedian: sorted[Math.floor(sorted.length / 2)],
    paintMax: sorted[sorted.length - 1],
  };
}

run().catch((err) => {
  (window as unknown as { __benchResult: unknown }).__benchResult = { error: String(err?.stack ?? err) };
});
