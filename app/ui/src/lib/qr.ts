// QR Code symbols (ISO/IEC 18004) for the pairing address: byte mode, error-correction level M, mask
// pattern 0, the smallest version from 1 to 10 that holds the text. Small on purpose: nothing else in the
// interface draws codes, and a fixed form keeps every symbol the same for the same text.

export const MAX_VERSION = 10;

/** Error-correction blocks of level M per version: [block count, data codewords per block] groups, EC codewords per block. */
const LEVEL_M: readonly { groups: readonly (readonly [number, number])[]; ec: number }[] = [
  { groups: [[1, 16]], ec: 10 },
  { groups: [[1, 28]], ec: 16 },
  { groups: [[1, 44]], ec: 26 },
  { groups: [[2, 32]], ec: 18 },
  { groups: [[2, 43]], ec: 24 },
  { groups: [[4, 27]], ec: 16 },
  { groups: [[4, 31]], ec: 18 },
  { groups: [[2, 38], [2, 39]], ec: 22 },
  { groups: [[3, 36], [2, 37]], ec: 22 },
  { groups: [[4, 43], [1, 44]], ec: 26 },
];

/** Centres of the alignment patterns along each axis, per version. */
const ALIGNMENT: readonly (readonly number[])[] = [
  [],
  [6, 18],
  [6, 22],
  [6, 26],
  [6, 30],
  [6, 34],
  [6, 22, 38],
  [6, 24, 42],
  [6, 26, 46],
  [6, 28, 50],
];

/** Level M (indicator 00) with mask 0, BCH-coded and XOR-ed with the format mask: 101010000010010. */
export const FORMAT_BITS_M_MASK0 = 0b101010000010010;

export interface QrSymbol {
  version: number;
  /** Modules per side, without the quiet zone. */
  size: number;
  /** modules[row][column], true for dark. */
  modules: boolean[][];
}

export function sizeOfVersion(version: number): number {
  return 17 + 4 * version;
}

function dataCodewords(version: number): number {
  return LEVEL_M[version - 1].groups.reduce((sum, [count, len]) => sum + count * len, 0);
}

/** Bytes of text a version holds in byte mode at level M (the character count takes 8 bits up to version 9, 16 from 10). */
export function byteCapacity(version: number): number {
  const countBits = version < 10 ? 8 : 16;
  return Math.floor((dataCodewords(version) * 8 - 4 - countBits) / 8);
}

// GF(256) over the polynomial x^8 + x^4 + x^3 + x^2 + 1.
const EXP = new Uint8Array(512);
const LOG = new Uint8Array(256);
{
  let x = 1;
  for (let i = 0; i < 255; i++) {
    EXP[i] = x;
    LOG[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= 0x11d;
  }
  for (let i = 255; i < 512; i++) EXP[i] = EXP[i - 255];
}

function gfMul(a: number, b: number): number {
  return a === 0 || b === 0 ? 0 : EXP[LOG[a] + LOG[b]];
}

/** Coefficients of the generator polynomial of degree n (leading 1 left out), highest power first. */
function generator(n: number): number[] {
  let poly = [1];
  for (let i = 0; i < n; i++) {
    const next = new Array<number>(poly.length + 1).fill(0);
    for (let j = 0; j < poly.length; j++) {
      next[j] ^= poly[j];
      next[j + 1] ^= gfMul(poly[j], EXP[i]);
    }
    poly = next;
  }
  return poly.slice(1);
}

function errorCorrection(data: readonly number[], n: number): number[] {
  const gen = generator(n);
  const rem = new Array<number>(n).fill(0);
  for (const byte of data) {
    const factor = byte ^ rem[0];
    rem.shift();
    rem.push(0);
    for (let i = 0; i < n; i++) rem[i] ^= gfMul(gen[i], factor);
  }
  return rem;
}

function encodeData(bytes: Uint8Array, version: number): number[] {
  const bits: number[] = [];
  const put = (value: number, length: number) => {
    for (let i = length - 1; i >= 0; i--) bits.push((value >>> i) & 1);
  };
  put(0b0100, 4);
  put(bytes.length, version < 10 ? 8 : 16);
  for (const b of bytes) put(b, 8);
  const capacityBits = dataCodewords(version) * 8;
  put(0, Math.min(4, capacityBits - bits.length));
  while (bits.length % 8 !== 0) bits.push(0);
  const codewords: number[] = [];
  for (let i = 0; i < bits.length; i += 8) codewords.push(bits.slice(i, i + 8).reduce((acc, b) => (acc << 1) | b, 0));
  for (let pad = 0xec; codewords.length < dataCodewords(version); pad ^= 0xec ^ 0x11) codewords.push(pad);
  return codewords;
}

/** Splits the data into its blocks, adds each block's error correction and interleaves both parts. */
function interleave(data: readonly number[], version: number): number[] {
  const { groups, ec } = LEVEL_M[version - 1];
  const blocks: { data: number[]; ec: number[] }[] = [];
  let offset = 0;
  for (const [count, len] of groups) {
    for (let i = 0; i < count; i++) {
      const part = data.slice(offset, offset + len);
      offset += len;
      blocks.push({ data: part, ec: errorCorrection(part, ec) });
    }
  }
  const out: number[] = [];
  const longest = Math.max(...blocks.map((b) => b.data.length));
  for (let i = 0; i < longest; i++) for (const b of blocks) if (i < b.data.length) out.push(b.data[i]);
  for (let i = 0; i < ec; i++) for (const b of blocks) out.push(b.ec[i]);
  return out;
}

class Matrix {
  readonly modules: boolean[][];
  readonly reserved: boolean[][];
  constructor(readonly size: number) {
    this.modules = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
    this.reserved = Array.from({ length: size }, () => new Array<boolean>(size).fill(false));
  }
  fixed(row: number, col: number, dark: boolean): void {
    this.modules[row][col] = dark;
    this.reserved[row][col] = true;
  }
}

function drawFinder(m: Matrix, top: number, left: number): void {
  // The 7×7 pattern and its one-module light separator, clipped at the symbol's edge.
  for (let dr = -1; dr <= 7; dr++) {
    for (let dc = -1; dc <= 7; dc++) {
      const r = top + dr;
      const c = left + dc;
      if (r < 0 || c < 0 || r >= m.size || c >= m.size) continue;
      const ring = Math.max(Math.abs(dr - 3), Math.abs(dc - 3));
      m.fixed(r, c, ring !== 2 && ring !== 4);
    }
  }
}

function drawFunctionPatterns(m: Matrix, version: number): void {
  const n = m.size;
  drawFinder(m, 0, 0);
  drawFinder(m, 0, n - 7);
  drawFinder(m, n - 7, 0);
  for (let i = 8; i < n - 8; i++) {
    m.fixed(6, i, i % 2 === 0);
    m.fixed(i, 6, i % 2 === 0);
  }
  const centres = ALIGNMENT[version - 1];
  for (const r of centres) {
    for (const c of centres) {
      // Not over a finder pattern.
      if ((r === 6 && c === 6) || (r === 6 && c === n - 7) || (r === n - 7 && c === 6)) continue;
      for (let dr = -2; dr <= 2; dr++) {
        for (let dc = -2; dc <= 2; dc++) m.fixed(r + dr, c + dc, Math.max(Math.abs(dr), Math.abs(dc)) !== 1);
      }
    }
  }
  drawFormat(m);
  if (version >= 7) drawVersion(m, version);
}

function drawFormat(m: Matrix): void {
  const n = m.size;
  const bit = (i: number) => ((FORMAT_BITS_M_MASK0 >>> i) & 1) === 1;
  // Beside the top-left finder: down column 8, then left along row 8.
  for (let i = 0; i <= 5; i++) m.fixed(i, 8, bit(i));
  m.fixed(7, 8, bit(6));
  m.fixed(8, 8, bit(7));
  m.fixed(8, 7, bit(8));
  for (let i = 9; i < 15; i++) m.fixed(8, 14 - i, bit(i));
  // The second copy: along row 8 under the top-right finder, then up column 8 beside the bottom-left one.
  for (let i = 0; i < 8; i++) m.fixed(8, n - 1 - i, bit(i));
  for (let i = 8; i < 15; i++) m.fixed(n - 15 + i, 8, bit(i));
  m.fixed(n - 8, 8, true);
}

function drawVersion(m: Matrix, version: number): void {
  let rem = version;
  for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
  const bits = (version << 12) | rem;
  for (let i = 0; i < 18; i++) {
    const dark = ((bits >>> i) & 1) === 1;
    const a = m.size - 11 + (i % 3);
    const b = Math.floor(i / 3);
    m.fixed(b, a, dark);
    m.fixed(a, b, dark);
  }
}

function placeCodewords(m: Matrix, codewords: readonly number[]): void {
  const n = m.size;
  const total = codewords.length * 8;
  let i = 0;
  for (let right = n - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    const upward = ((right + 1) & 2) === 0;
    for (let step = 0; step < n; step++) {
      const row = upward ? n - 1 - step : step;
      for (let j = 0; j < 2; j++) {
        const col = right - j;
        if (m.reserved[row][col]) continue;
        // Remainder modules past the last codeword stay light before masking.
        if (i < total) m.modules[row][col] = ((codewords[i >>> 3] >>> (7 - (i & 7))) & 1) === 1;
        i++;
      }
    }
  }
}

function applyMask0(m: Matrix): void {
  for (let r = 0; r < m.size; r++) {
    for (let c = 0; c < m.size; c++) if (!m.reserved[r][c] && (r + c) % 2 === 0) m.modules[r][c] = !m.modules[r][c];
  }
}

/** The symbol of the text (UTF-8), or null when even version 10 cannot hold it. */
export function encodeQr(text: string): QrSymbol | null {
  const bytes = new TextEncoder().encode(text);
  let version = 1;
  while (version <= MAX_VERSION && bytes.length > byteCapacity(version)) version++;
  if (version > MAX_VERSION) return null;
  const m = new Matrix(sizeOfVersion(version));
  drawFunctionPatterns(m, version);
  placeCodewords(m, interleave(encodeData(bytes, version), version));
  applyMask0(m);
  return { version, size: m.size, modules: m.modules };
}

export const QUIET_ZONE = 4;

/** SVG path data of the dark modules, offset by the quiet zone; one unit per module. */
export function qrPath(symbol: QrSymbol): string {
  const parts: string[] = [];
  symbol.modules.forEach((row, r) => {
    let c = 0;
    while (c < symbol.size) {
      if (!row[c]) {
        c++;
        continue;
      }
      const start = c;
      while (c < symbol.size && row[c]) c++;
      parts.push(`M${start + QUIET_ZONE} ${r + QUIET_ZONE}h${c - start}v1h${start - c}z`);
    }
  });
  return parts.join('');
}
