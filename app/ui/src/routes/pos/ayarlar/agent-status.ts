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

/** What the status says of the printer: the last print reached it, did not, or none was tried yet (null). */
export function printerReadiness(status: AgentStatus | null): { text: string; tone: 'ok' | 'bad' | 'muted' } {
  if (status?.printer_ready === true) return { text: 'hazır', tone: 'ok' };
  if (status?.printer_ready === false) return { text: 'hazır değil', tone: 'bad' };
  return { text: 'bilinmiyor', tone: 'muted' };
}

/** The JSON text inside `Kind("…")` as the agent writes it, or null. */
function quoted(text: string, kind: string): string | null {
  if (!text.startsWith(`${kind}(`) || !text.endsWith(')')) return null;
  try {
    const inner: unknown = JSON.parse(text.slice(kind.length + 1, -1));
    return typeof inner === 'string' ? inner : null;
  } catch {
    return null;
  }
}

/**
 * Why the last poll of the print jobs failed, in words for staff. The agent keeps it in the form of its
 * error kinds: `Network("…")` (the reason is already Turkish), `Server(503)`, `Parse("…")`, and the refusal
 * of the device token.
 */
export function pollErrorText(error: string | null | undefined): string | null {
  if (!error) return null;
  if (error.startsWith('Network(')) {
    const reason = quoted(error, 'Network');
    return reason ? `Buluta ulaşılamadı: ${reason}` : 'Buluta ulaşılamadı';
  }
  const server = /^Server\((\d+)\)$/.exec(error);
  if (server) return `Bulut sunucusu hata verdi (HTTP ${server[1]})`;
  if (error.startsWith('Parse(')) return 'Bulutun gönderdiği iş listesi okunamadı';
  if (error === 'Unauthorized' || error.startsWith('401 ')) {
    return 'Cihaz yetkisi reddedildi — otomatik yazdırma durdu; cihazı yeniden eşleştirin (Ayarlar → Bağlantı)';
  }
  return error;
}

/** Runs `read` at once and every 5 s until the answered stop; its failures are silent. */
export function everyAgentInterval(read: () => Promise<unknown>): () => void {
  const once = () => void read().catch(() => {});
  once();
  const timer = setInterval(once, AGENT_STATUS_MS);
  return () => clearInterval(timer);
}
