import { listen } from '$lib/host';

/** What the print agent reports, as a subscriber hears it. */
export type AgentEvent =
  | { type: 'status-changed'; status: unknown }
  | { type: 'job-received'; id: number; jobType: string; target: string }
  | { type: 'job-printed'; id: number; duration_ms: number }
  | { type: 'job-failed'; id: number; error: string };

type Payload = Record<string, unknown>;

const asPayload = (p: unknown): Payload => (p && typeof p === 'object' ? (p as Payload) : {});

/** Listens to the four agent events; the answer ends all four. */
export function subscribeAgentEvents(callback: (event: AgentEvent) => void): () => void {
  const stops = [
    listen('agent:status-changed', (p) => callback({ type: 'status-changed', status: p })),
    listen('agent:job-received', (p) => {
      const e = asPayload(p);
      callback({ type: 'job-received', id: Number(e.id), jobType: String(e.type ?? ''), target: String(e.target ?? '') });
    }),
    listen('agent:job-printed', (p) => {
      const e = asPayload(p);
      callback({ type: 'job-printed', id: Number(e.id), duration_ms: Number(e.duration_ms) });
    }),
    listen('agent:job-failed', (p) => {
      const e = asPayload(p);
      callback({ type: 'job-failed', id: Number(e.id), error: String(e.error ?? '') });
    }),
  ];
  return () => {
    for (const stop of stops) stop();
  };
}
