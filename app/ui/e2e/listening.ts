// A program of the build that listens on a loopback port and says so on its first line of standard output
// ("listening on 127.0.0.1:PORT"), run as a child process: the test bridge and the cloud stand-in.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export type Exit = { code: number | null; signal: NodeJS.Signals | null };

export interface ListeningChild {
  port: number;
  /** What it wrote to standard error so far. */
  stderr(): string;
  /** SIGTERM unless it has ended, then its exit. */
  stop(): Promise<Exit>;
}

export async function startListening(
  binary: string,
  env?: NodeJS.ProcessEnv,
  extraArgs: readonly string[] = [],
): Promise<ListeningChild> {
  const child = spawn(binary, ['--port', '0', ...extraArgs], {
    env: env ?? process.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr!.setEncoding('utf8');
  child.stderr!.on('data', (chunk: string) => (stderr += chunk));
  const exited = new Promise<Exit>((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const port = await new Promise<number>((resolve, reject) => {
    createInterface({ input: child.stdout! }).on('line', (line) => {
      const m = /^listening on 127\.0\.0\.1:(\d+)$/.exec(line.trim());
      if (m) resolve(Number(m[1]));
    });
    child.once('error', reject);
    void exited.then(({ code, signal }) =>
      reject(new Error(`${binary} ended before listening (code ${code}, signal ${signal}):\n${stderr}`)),
    );
  });
  return {
    port,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}
