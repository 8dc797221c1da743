// The cloud stand-in (morvika-cloud-standin) as a child process on 127.0.0.1, with typed controls: how it
// approves pairings, a decision for the pairings waiting, failures of the next device calls, the verification
// address it names, the coming reservations it lists, the orders placed elsewhere, the coupons it grants, the
// delivery customers' cards, and its request log.
import { startListening, type Exit } from './listening';

export interface StandinRequest {
  method: string;
  path: string;
  query: string;
  body: unknown;
  /** Whether the bearer token was one the stand-in issued. */
  auth: 'issued' | 'other' | 'none';
}

export interface CloudStandin {
  /** Its address, "http://127.0.0.1:PORT": what the device pairs with and syncs against. */
  url: string;
  approval(mode: 'auto' | 'manual'): Promise<void>;
  /** Decides every pairing not collected yet; answers how many. */
  decide(decision: 'approve' | 'deny' | 'expire'): Promise<number>;
  failNext(call: 'authorize' | 'token', status: 429 | 500, times?: number): Promise<void>;
  verificationUri(uri: string): Promise<void>;
  /** The stamp card the stand-in holds for a phone. */
  loyaltyCard(card: { phone: string; stamp_count?: number; target_stamps?: number; available_rewards?: number; reward?: string }): Promise<void>;
  /** The next redemptions are refused with `error`. */
  refuseRedemptions(error: string, times?: number): Promise<void>;
  /** The coming reservations the cloud lists from now on. */
  reservations(list: { tableId: number; startsAt: string; customerName: string; partySize: number }[]): Promise<void>;
  /** The orders placed elsewhere that the next orders pulls hand out, in the cloud's form (`id`, `table_id`, …). */
  remoteOrders(orders: Record<string, unknown>[]): Promise<number>;
  /** A coupon the cloud grants from now on (besides its own "HOSGELDIN", 10 TL): a fixed discount of a campaign. */
  coupon(coupon: { code: string; campaign_id: number; campaign_name: string; discount_cents: number }): Promise<void>;
  /** The card the customer lookup answers for `phone`, in the cloud's form (`name`, `orderCount`, `lastOrders`, `flags`). */
  customer(phone: string, card: Record<string, unknown>): Promise<void>;
  requests(): Promise<StandinRequest[]>;
  clearRequests(): Promise<void>;
  stop(): Promise<Exit>;
}

export function standinBinary(): string {
  const path = process.env.MORVIKA_CLOUD_STANDIN;
  if (!path) throw new Error('MORVIKA_CLOUD_STANDIN is not set: give the path of the built morvika-cloud-standin');
  return path;
}

export async function startStandin(): Promise<CloudStandin> {
  const child = await startListening(standinBinary());
  const port = child.port;
  const url = `http://127.0.0.1:${port}`;

  async function control<T>(path: string, body: unknown): Promise<T> {
    const res = await fetch(`${url}/standin${path}`, { method: 'POST', body: JSON.stringify(body) });
    const answer = (await res.json()) as T & { error?: string };
    if (res.status !== 200) throw new Error(`cloud stand-in ${path}: ${answer.error}`);
    return answer;
  }

  return {
    url,
    approval: async (mode) => void (await control('/device/approval', { mode })),
    decide: async (decision) => (await control<{ decided: number }>('/device/decide', { decision })).decided,
    failNext: async (call, status, times = 1) => void (await control('/device/fail', { call, status, times })),
    verificationUri: async (uri) => void (await control('/device/verification', { uri })),
    loyaltyCard: async (card) => void (await control('/loyalty/card', card)),
    refuseRedemptions: async (error, times = 1) => void (await control('/loyalty/refuse', { error, times })),
    reservations: async (list) => void (await control('/reservations', { reservations: list })),
    remoteOrders: async (orders) => (await control<{ count: number }>('/remote-orders', { orders })).count,
    customer: async (phone, card) => void (await control('/customers', { phone, card })),
    coupon: async (coupon) => void (await control('/coupons', coupon)),
    requests: async () => (await (await fetch(`${url}/standin/requests`)).json()) as StandinRequest[],
    clearRequests: async () => void (await fetch(`${url}/standin/requests`, { method: 'DELETE' })),
    stop: () => child.stop(),
  };
}
