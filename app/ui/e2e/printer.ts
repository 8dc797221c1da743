// A network printer on 127.0.0.1 for the browser suite: accepts connections one after another and keeps the
// bytes each one delivered. Never another address.
import { createServer, type Server, type Socket } from 'node:net';

export interface LoopbackPrinter {
  port: number;
  /** The bytes of every connection so far, in the order they were accepted (a connection still open too). */
  jobs(): Buffer[];
  /** Waits until `count` connections have been closed by the program, then answers their bytes. */
  waitForJobs(count: number, timeoutMs?: number): Promise<Buffer[]>;
  close(): Promise<void>;
}

export async function startLoopbackPrinter(): Promise<LoopbackPrinter> {
  const received: { bytes: Buffer[]; done: boolean }[] = [];
  const sockets = new Set<Socket>();
  let changed: () => void = () => {};
  const server: Server = createServer((socket) => {
    const job = { bytes: [] as Buffer[], done: false };
    received.push(job);
    sockets.add(socket);
    socket.on('data', (chunk) => job.bytes.push(chunk));
    socket.on('close', () => {
      job.done = true;
      sockets.delete(socket);
      changed();
    });
    socket.on('error', () => {});
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('printer: no loopback port');

  const jobs = () => received.map((j) => Buffer.concat(j.bytes));
  return {
    port: address.port,
    jobs,
    async waitForJobs(count, timeoutMs = 10_000) {
      const deadline = Date.now() + timeoutMs;
      while (received.filter((j) => j.done).length < count) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`printer: ${count} job(s) expected, ${received.length} arrived`);
        await new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, left);
          changed = () => {
            clearTimeout(timer);
            resolve();
          };
        });
      }
      return jobs().slice(0, count);
    },
    async close() {
      for (const s of sockets) s.destroy();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
