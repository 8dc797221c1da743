export interface ChipColors {
  /** Background: the business colour, adjusted until its text reads. */
  bg: string;
  /** Text colour: dark or white, whichever reads better. */
  fg: string;
}

export const CHIP_DARK = '#1c1917';
export const CHIP_LIGHT = '#ffffff';
const MAX_STEPS = 24;

type Rgb = [number, number, number];

function parseHex(color: string | null | undefined): Rgb | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec((color ?? '').trim());
  if (!m) return null;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb;
}

function toHex(rgb: Rgb): string {
  return `#${rgb.map((c) => Math.round(Math.min(255, Math.max(0, c))).toString(16).padStart(2, '0')).join('')}`;
}

/** WCAG relative luminance. */
export function luminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** WCAG contrast ratio of two luminances. */
export function contrastRatio(a: number, b: number): number {
  const [hi, lo] = a >= b ? [a, b] : [b, a];
  return (hi + 0.05) / (lo + 0.05);
}

const DARK_LUMINANCE = luminance(parseHex(CHIP_DARK)!);
const LIGHT_LUMINANCE = 1;

function bestText(bgLuminance: number): { fg: string; contrast: number } {
  const dark = contrastRatio(bgLuminance, DARK_LUMINANCE);
  const light = contrastRatio(bgLuminance, LIGHT_LUMINANCE);
  return dark >= light ? { fg: CHIP_DARK, contrast: dark } : { fg: CHIP_LIGHT, contrast: light };
}

/**
 * Colours of a business chip: the business colour as background with the more legible text colour; a colour
 * too mid-toned for either is darkened (dark colours) or lightened (light ones) step by step until it reads.
 */
export function chipColors(color: string | null | undefined, minContrast: number = 4.5): ChipColors {
  let rgb = parseHex(color);
  if (!rgb) return { bg: 'transparent', fg: CHIP_DARK };
  let lum = luminance(rgb);
  let text = bestText(lum);
  for (let step = 0; step < MAX_STEPS && text.contrast < minContrast; step++) {
    rgb = lum < 0.5 ? (rgb.map((c) => c * 0.94) as Rgb) : (rgb.map((c) => c + (255 - c) * 0.12) as Rgb);
    lum = luminance(rgb);
    text = bestText(lum);
  }
  return { bg: toHex(rgb), fg: text.fg };
}
