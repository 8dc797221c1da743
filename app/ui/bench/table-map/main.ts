// Runs in Chromium at the test bridge's origin, against its real commands: the table map's silent refresh
// (a sync and two reads, then the grid painted) against the same three calls made bare from the page and
// followed by the next painted frame, interleaved; and how long the grid takes to render an answer that did
// not change, up to a laid-out document. Results go to window.__benchResult.
import '../../src/app.css';
import { mount, tick } from 'svelte';
import { createHttpHost } from '../../src/lib/host/http';
import TableMap from '../../src/routes/pos/masalar/TableMap.svelte';

const ROUNDS = 40;

const http = createHttpHost(location.origin);
const renders: number[] = [];
let watching = false;

// The page's own host, with a watch on the table list's answer: a task queued when it arrives runs after
// every microtask of the update it causes, and its layout read makes the browser lay the grid out.
globalThis.__MORVIKA__ = {
  ...http,
  async invoke(cmd: string, args: Record<string, unknown>) {
    const value = await http.invoke(cmd, args);
    if (watching && cmd === 'pos_list_tables') {
      const answered = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        document.body.getBoundingClientRect();
        renders.push(performance.now() - answered);
      };
      channel.port2.postMessage(null);
    }
    return value;
  },
};

const nextPaint = () =>
  new Promise<void>((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    }),
  );

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function run() {
  const target = document.getElementById('bench')!;
  const map = mount(TableMap, { target, props: { navigate: () => {}, timers: false } }) as { refresh(silent: boolean): Promise<void> };
  const cards = () => target.querySelectorAll('.map-card').length;
  const deadline = performance.now() + 30_000;
  while (cards() === 0 && performance.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  await tick();
  await nextPaint();

  const refreshes: number[] = [];
  const bare: number[] = [];
  const timeRefresh = async () => {
    const start = performance.now();
    await map.refresh(true);
    await nextPaint();
    refreshes.push(performance.now() - start);
  };
  const timeBare = async () => {
    const start = performance.now();
    await http.invoke('pos_sync_now', {});
    await http.invoke('pos_list_tables', {});
    // The page's refresh goes on without the reservations when the cloud cannot give them; so does this.
    await http.invoke('pos_upcoming_reservations', {}).catch(() => undefined);
    await nextPaint();
    bare.push(performance.now() - start);
  };
  // A warm-up of each, then rounds in alternating order so that neither gains from going second.
  await timeRefresh();
  await timeBare();
  refreshes.length = 0;
  bare.length = 0;
  watching = true;
  for (let i = 0; i < ROUNDS; i++) {
    if (i % 2 === 0) {
      await timeRefresh();
      await timeBare();
    } else {
      await timeBare();
      await timeRefresh();
    }
  }
  watching = false;

  (window as unknown as { __benchResult: unknown }).__benchResult = {
    cards: cards(),
    open: target.querySelectorAll('.map-occupied').length,
    zones: target.querySelectorAll('.map-zone').length - 1,
    rounds: ROUNDS,
    refreshMedian: median(refreshes),
    refreshMax: Math.max(...refreshes),
    bareMedian: median(bare),
    bareMax: Math.max(...bare),
    renderMedian: median(renders),
    renderMax: Math.max(...renders),
    ratio: median(refreshes) / median(bare),
  };
}

run().catch((err) => {
  (window as unknown as { __benchResult: unknown }).__benchResult = { error: String(err?.stack ?? err) };
});
