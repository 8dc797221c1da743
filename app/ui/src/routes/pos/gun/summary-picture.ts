// Draws the day-end summary as a PNG picture, 900 units wide at scale 2, ready to be dragged into a chat.
import { formatDateTimeSeconds } from '$lib/datetime';
import { pictureHeight, type PictureSection } from './summary';

export const PICTURE_WIDTH = 900;
export const PICTURE_SCALE = 2;

const COLOURS = {
  background: '#FFFDF8',
  text: '#1F1B16',
  muted: '#7A7268',
  accent: '#C0492F',
  rule: '#E5DDD2',
  footerTime: '#2E7D5B',
};
const FONT = "system-ui, -apple-system, 'Segoe UI', sans-serif";
const LEFT = 56;
const RIGHT = 844;

const font = (size: number, bold = false) => `${bold ? 'bold ' : ''}${size}px ${FONT}`;

/** The drawing itself, on a context already scaled to canvas units. */
export function drawSummary(
  g: CanvasRenderingContext2D,
  sections: readonly PictureSection[],
  subtitle: string,
  stamp: string,
): void {
  const height = pictureHeight(sections);
  g.fillStyle = COLOURS.background;
  g.fillRect(0, 0, PICTURE_WIDTH, height);
  g.fillStyle = COLOURS.accent;
  g.fillRect(0, 0, PICTURE_WIDTH, 8);

  g.textBaseline = 'alphabetic';
  g.textAlign = 'left';
  g.fillStyle = COLOURS.text;
  g.font = font(34, true);
  g.fillText('Gün Sonu Özeti', LEFT, 62);
  g.fillStyle = COLOURS.muted;
  g.font = font(19);
  g.fillText(subtitle, LEFT, 62 + 34);

  let y = 150;
  for (const section of sections) {
    g.textAlign = 'left';
    g.fillStyle = COLOURS.accent;
    g.font = font(15, true);
    g.fillText(section.title, LEFT, y);
    g.fillStyle = COLOURS.rule;
    g.fillRect(LEFT, y + 12, RIGHT - LEFT, 1);
    y += 46;
    for (const row of section.rows) {
      const colour = row.muted ? COLOURS.muted : COLOURS.text;
      g.font = row.strong ? font(21, true) : font(19);
      g.textAlign = 'left';
      g.fillStyle = colour;
      g.fillText(row.label, LEFT, y);
      g.textAlign = 'right';
      g.fillStyle = row.strong ? COLOURS.accent : colour;
      g.fillText(row.value, RIGHT, y);
      y += 40;
    }
    y += 22;
  }

  g.textAlign = 'left';
  g.fillStyle = COLOURS.muted;
  g.font = font(15);
  g.fillText('Zelvano Morvika', LEFT, height - 34);
  g.textAlign = 'right';
  g.fillStyle = COLOURS.footerTime;
  g.fillText(stamp, RIGHT, height - 34);
}

/** The picture's PNG bytes; fails with the reason when the browser cannot draw or encode it. */
export async function summaryPng(sections: readonly PictureSection[], subtitle: string, now: Date = new Date()): Promise<Uint8Array> {
  const height = pictureHeight(sections);
  const canvas = document.createElement('canvas');
  canvas.width = PICTURE_WIDTH * PICTURE_SCALE;
  canvas.height = height * PICTURE_SCALE;
  const g = canvas.getContext('2d');
  if (!g) throw new Error('canvas desteklenmiyor');
  g.scale(PICTURE_SCALE, PICTURE_SCALE);
  drawSummary(g, sections, subtitle, formatDateTimeSeconds(now));
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('PNG üretilemedi');
  return new Uint8Array(await blob.arrayBuffer());
}
