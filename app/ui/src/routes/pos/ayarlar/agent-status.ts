// The print agent's status, read at once and every 5 s while a section shows it.

export const AGENT_STATUS_MS = 5000;

export interface AgentStatus {
  state?: { state?: string } | null;
  last_poll_at?: string | null;
  last_poll_error?: string | null;
  printer_ready?: boolean | null;
  last_printer_error?: string | null;
}

export function agentState(status: AgentStatus | null): string | null {
  return status?.state?.state ?? null;
}

/** Runs `read` at once and every 5 s until the answered stop; its failures are silent. */
export function everyAgentInterval(read: () => Promise<unknown>): () => void {
  const once = () => void read().catch(() => {});
  once();
  const timer = setInterval(once, AGENT_STATUS_MS);
  return () => clearInterval(timer);
}
