import { describe, expect, it } from 'vitest';
import { decodeQr } from '$lib/testing/qr-decode';
import { byteCapacity, encodeQr, FORMAT_BITS_M_MASK0, qrPath, QUIET_ZONE } from './qr';

const ascii = (n: number) => 'https://ornek.test/eslestir?kod=ABCD-1234-'.repeat(10).slice(0, n);

describe('encodeQr', () => {
  it.each([
    ['14 bytes', ascii(14), 1],
    ['15 bytes', ascii(15), 2],
    ['7 Turkish letters (14 bytes)', 'ğüşıöçİ', 1],
    ['7 Turkish letters and one more (15 bytes)', 'ğüşıöçİa', 2],
    ['62 bytes', ascii(62), 4],
    ['122 bytes', ascii(122), 7],
    ['152 bytes', ascii(152), 8],
    ['180 bytes', ascii(180), 9],
    ['213 bytes', ascii(213), 10],
    ['a Turkish address', 'https://bulut.ornek.test/cihaz?kod=ŞĞÜ-4821&ad=Tezgah 01', 4],
  ])('%s: the smallest version holding it, read back to the same text', (_what, text, version) => {
    const symbol = encodeQr(text)!;
    expect(symbol.version).toBe(version);
    expect(symbol.size).toBe(17 + 4 * version);
    const read = decodeQr(symbol.modules);
    expect(read.text).toBe(text);
    expect(read.version).toBe(version);
    expect({ level: read.level, mask: read.mask }).toEqual({ level: 'M', mask: 0 });
  });

  it('writes the format bits of level M and mask 0 in both copies', () => {
    for (const text of [ascii(10), ascii(200)]) {
      const read = decodeQr(encodeQr(text)!.modules);
      expect(read.formatBits).toBe(0b101010000010010);
      expect(read.formatSecondCopy).toBe(0b101010000010010);
      expect(read.formatRaw >>> 10).toBe(0b00000);
    }
    expect(FORMAT_BITS_M_MASK0).toBe(0b101010000010010);
  });

  it('refuses what version 10 cannot hold', () => {
    expect(byteCapacity(10)).toBe(213);
    expect(encodeQr(ascii(214))).toBeNull();
    // 106 two-byte letters and two ASCII bytes: 214 bytes.
    expect(encodeQr('ş'.repeat(106) + 'ab')).toBeNull();
  });

  it('draws the dark modules offset by a quiet zone of four modules', () => {
    const symbol = encodeQr('A')!;
    const path = qrPath(symbol);
    // The top-left finder's first row is seven dark modules from the quiet zone's corner.
    expect(path.startsWith(`M${QUIET_ZONE} ${QUIET_ZONE}h7v1h-7z`)).toBe(true);
    const dark = symbol.modules.flat().filter(Boolean).length;
    const drawn = [...path.matchAll(/h(\d+)v1/g)].reduce((sum, m) => sum + Number(m[1]), 0);
    expect(drawn).toBe(dark);
  });
});
