const AGENT_STATE_LABELS: Readonly<Record<string, string>> = {
  stopped: 'Durdu',
  starting: 'Başlatılıyor',
  running: 'Çalışıyor',
  paused: 'Duraklatıldı',
  error: 'Hata',
};

interface AgentStatusLike {
  state?: { state?: string } | string | null;
}

/** The print agent's state in Turkish; takes the agent status (or its state text). */
export function agentStateLabel(status: AgentStatusLike | string | null | undefined): string {
  let state: unknown = status;
  if (status !== null && typeof status === 'object') {
    state = typeof status.state === 'object' && status.state !== null ? status.state.state : status.state;
  }
  if (typeof state !== 'string' || state === '') return '-';
  return AGENT_STATE_LABELS[state] ?? state;
}

/** How long ago a timestamp was, in the compact form of the status panels ("5dk önce"). */
export function timeAgo(timestamp: string | number | null | undefined, now: number = Date.now()): string {
  if (timestamp === null || timestamp === undefined || timestamp === '') return '-';
  const then = typeof timestamp === 'number' ? timestamp : Date.parse(timestamp);
  if (!Number.isFinite(then)) return '-';
  const seconds = Math.max(0, Math.floor((now - then) / 1000));
  if (seconds < 60) return `${seconds}sn önce`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}dk önce`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}sa önce`;
  return `${Math.floor(seconds / 86400)}gün önce`;
}
