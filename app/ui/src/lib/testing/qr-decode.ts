// A reader of QR symbols for the encoder's tests, written from the standard's reading order rather than from
// the encoder: it finds the version from the size (and checks the version information from 7 on), reads both
// format copies, removes the mask the format names, collects the codewords, checks every block's
// Reed-Solomon syndromes and reads byte-mode segments as UTF-8.

export interface Decoded {
  text: string;
  version: number;
  /** The format bits after removing the format mask's XOR: 2 bits level, 3 bits mask, 10 bits BCH. */
  formatRaw: number;
  /** As read, before removing the XOR. */
  formatBits: number;
  formatSecondCopy: number;
  level: 'L' | 'M' | 'Q' | 'H';
  mask: number;
}

const BLOCKS_M: Record<number, [number, number][]> = {
  1: [[1, 16]],
  2: [[1, 28]],
  3: [[1, 44]],
  4: [[2, 32]],
  5: [[2, 43]],
  6: [[4, 27]],
  7: [[4, 31]],
  8: [[2, 38], [2, 39]],
  9: [[3, 36], [2, 37]],
  10: [[4, 43], [1, 44]],
};
const EC_M: Record<number, number> = { 1: 10, 2: 16, 3: 26, 4: 18, 5: 24, 6: 16, 7: 18, 8: 22, 9: 22, 10: 26 };

function alignmentCentres(version: number): number[] {
  if (version === 1) return [];
  const size = 17 + 4 * version;
  const count = Math.floor(version / 7) + 2;
  const last = size - 7;
  // Evenly spaced from the last towards 6, in even steps (the standard's table for these versions).
  const step = count === 2 ? last - 6 : Math.ceil((last - 6) / (count - 1) / 2) * 2;
  const out = [6];
  for (let i = count - 2; i >= 0; i--) out.splice(1, 0, last - i * step);
  return [...new Set(out)].sort((a, b) => a - b);
}

function isFunction(version: number, size: number, r: number, c: number): boolean {
  if ((r < 9 && c < 9) || (r < 9 && c >= size - 8) || (r >= size - 8 && c < 9)) return true;
  if (r === 6 || c === 6) return true;
  if (version >= 7 && ((r < 6 && c >= size - 11) || (c < 6 && r >= size - 11))) return true;
  const centres = alignmentCentres(version);
  for (const ar of centres) {
    for (const ac of centres) {
      if ((ar === 6 && ac === 6) || (ar === 6 && ac === size - 7) || (ar === size - 7 && ac === 6)) continue;
      if (Math.abs(r - ar) <= 2 && Math.abs(c - ac) <= 2) return true;
    }
  }
  return false;
}

const EXP: number[] = [];
const LOG: number[] = new Array(256).fill(0);
for (let i = 0, x = 1; i < 255; i++) {
  EXP.push(x);
  LOG[x] = i;
  x = x & 0x80 ? ((x << 1) ^ 0x11d) & 0xff : x << 1;
}
const mul = (a: number, b: number) => (a && b ? EXP[(LOG[a] + LOG[b]) % 255] : 0);

/** S_i = codeword polynomial evaluated at alpha^i; all zero for an undamaged block. */
function syndromesZero(block: number[], ecCount: number): boolean {
  for (let i = 0; i < ecCount; i++) {
    let s = 0;
    for (const cw of block) s = mul(s, EXP[i]) ^ cw;
    if (s !== 0) return false;
  }
  return true;
}

function readFormat(m: boolean[][]): { first: number; second: number } {
  const n = m.length;
  const bit = (r: number, c: number) => (m[r][c] ? 1 : 0);
  // Bit 14 first (most significant), in the standard's module order.
  const firstPositions: [number, number][] = [
    [8, 0], [8, 1], [8, 2], [8, 3], [8, 4], [8, 5], [8, 7], [8, 8], [7, 8], [5, 8], [4, 8], [3, 8], [2, 8], [1, 8], [0, 8],
  ];
  const secondPositions: [number, number][] = [
    [n - 1, 8], [n - 2, 8], [n - 3, 8], [n - 4, 8], [n - 5, 8], [n - 6, 8], [n - 7, 8],
    [8, n - 8], [8, n - 7], [8, n - 6], [8, n - 5], [8, n - 4], [8, n - 3], [8, n - 2], [8, n - 1],
  ];
  const read = (positions: [number, number][]) => positions.reduce((acc, [r, c]) => (acc << 1) | bit(r, c), 0);
  return { first: read(firstPositions), second: read(secondPositions) };
}

function readVersionInfo(m: boolean[][]): number {
  const n = m.length;
  let bits = 0;
  for (let i = 17; i >= 0; i--) bits = (bits << 1) | (m[Math.floor(i / 3)][n - 11 + (i % 3)] ? 1 : 0);
  let other = 0;
  for (let i = 17; i >= 0; i--) other = (other << 1) | (m[n - 11 + (i % 3)][Math.floor(i / 3)] ? 1 : 0);
  if (bits !== other) throw new Error('the two version blocks differ');
  let rem = bits >>> 12;
  for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
  if (((bits >>> 12) << 12 | rem) !== bits) throw new Error('version information fails its BCH check');
  return bits >>> 12;
}

const MASKS: ((r: number, c: number) => boolean)[] = [
  (r, c) => (r + c) % 2 === 0,
  (r) => r % 2 === 0,
  (_r, c) => c % 3 === 0,
  (r, c) => (r + c) % 3 === 0,
  (r, c) => (Math.floor(r / 2) + Math.floor(c / 3)) % 2 === 0,
  (r, c) => ((r * c) % 2) + ((r * c) % 3) === 0,
  (r, c) => (((r * c) % 2) + ((r * c) % 3)) % 2 === 0,
  (r, c) => (((r + c) % 2) + ((r * c) % 3)) % 2 === 0,
];

export function decodeQr(m: boolean[][]): Decoded {
  const size = m.length;
  const version = (size - 17) / 4;
  if (!Number.isInteger(version) || version < 1 || version > 10) throw new Error(`size ${size}`);
  if (version >= 7 && readVersionInfo(m) !== version) throw new Error('version information disagrees with the size');
  if (!m[size - 8][8]) throw new Error('dark module missing');

  const { first, second } = readFormat(m);
  if (first !== second) throw new Error('the two format copies differ');
  const raw = first ^ 0x5412;
  const levelBits = raw >>> 13;
  const mask = (raw >>> 10) & 7;
  const level = (['M', 'L', 'H', 'Q'] as const)[levelBits];
  if (level !== 'M') throw new Error(`level ${level}: this reader knows M only`);

  // Codeword bits in placement order: two-column strips from the right, alternating up and down.
  const bits: number[] = [];
  let upward = true;
  for (let right = size - 1; right > 0; right -= 2) {
    if (right === 6) right--;
    for (let k = 0; k < size; k++) {
      const r = upward ? size - 1 - k : k;
      for (const c of [right, right - 1]) {
        if (isFunction(version, size, r, c)) continue;
        bits.push((m[r][c] !== MASKS[mask](r, c)) ? 1 : 0);
      }
    }
    upward = !upward;
  }
  const codewords: number[] = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) codewords.push(bits.slice(i, i + 8).reduce((a, b) => (a << 1) | b, 0));

  const groups = BLOCKS_M[version];
  const ec = EC_M[version];
  const lengths = groups.flatMap(([count, len]) => new Array<number>(count).fill(len));
  const blocks = lengths.map(() => [] as number[]);
  let at = 0;
  for (let i = 0; i < Math.max(...lengths); i++) lengths.forEach((len, b) => i < len && blocks[b].push(codewords[at++]));
  for (let i = 0; i < ec; i++) blocks.forEach((block) => block.push(codewords[at++]));
  blocks.forEach((block, b) => {
    if (!syndromesZero(block, ec)) throw new Error(`block ${b} fails its error-correction check`);
  });
  const data = blocks.flatMap((block, b) => block.slice(0, lengths[b]));

  let pos = 0;
  const take = (n: number) => {
    let v = 0;
    for (let i = 0; i < n; i++, pos++) v = (v << 1) | ((data[pos >>> 3] >>> (7 - (pos & 7))) & 1);
    return v;
  };
  const bytes: number[] = [];
  while (pos + 4 <= data.length * 8) {
    const mode = take(4);
    if (mode === 0) break;
    if (mode !== 0b0100) throw new Error(`mode ${mode.toString(2)}: this reader knows byte mode only`);
    const count = take(version < 10 ? 8 : 16);
    for (let i = 0; i < count; i++) bytes.push(take(8));
  }
  const text = new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(bytes));
  return { text, version, formatRaw: raw, formatBits: first, formatSecondCopy: second, level, mask };
}
