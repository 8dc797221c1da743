import { describe, expect, it } from 'vitest';
import { orderChimeTones, preferredTurkishVoice, queueAlarmTones } from './sounds';

const round = (n: number) => Math.round(n * 1000) / 1000;
const rounded = <T extends object>(tones: T[]) =>
  tones.map((t) => Object.fromEntries(Object.entries(t).map(([k, v]) => [k, typeof v === 'number' ? round(v) : v])));

describe('sounds', () => {
  it('the queue alarm: four square beeps at 1,047 Hz, 0.13 s apart', () => {
    expect(rounded(queueAlarmTones())).toEqual(
      [0, 0.13, 0.26, 0.39].map((s) => ({
        type: 'square',
        frequency: 1047,
        start: s,
        peak: 0.55,
        attackEnd: round(s + 0.005),
        holdEnd: round(s + 0.055),
        releaseEnd: round(s + 0.08),
        stop: round(s + 0.09),
      })),
    );
  });

  it.each([
    [1, 0.9],
    [0.5, 0.45],
    [3, 0.9],
    [0, 0.00009],
    [Number.NaN, 0.9],
  ])('the order chime at volume %d peaks at %d', (volume, peak) => {
    const tones = orderChimeTones(volume);
    expect(tones.map((t) => [t.type, t.frequency, t.start])).toEqual([
      ['sine', 523, 0],
      ['sine', 659, 0.2],
      ['sine', 784, 0.4],
    ]);
    for (const t of tones) {
      expect(t.peak).toBeCloseTo(peak, 6);
      expect([t.attackEnd - t.start, t.holdEnd - t.start, t.releaseEnd - t.start, t.stop - t.start].map(round)).toEqual([
        0.012, 0.12, 0.22, 0.24,
      ]);
    }
  });
});

describe('the voice of the order announcement', () => {
  const voice = (name: string, lang: string, voiceURI = name) => ({ name, lang, voiceURI }) as SpeechSynthesisVoice;
  const emel = voice('Microsoft Emel', 'tr-TR');
  const female = voice('Google Türkçe Female', 'tr-TR');
  const yelda = voice('Yelda', 'tr-TR');
  const ahmet = voice('Türkçe 2', 'tr-TR', 'urn:voice:Ahmet');
  const english = voice('Daniel', 'en-GB');

  it.each([
    ['Ahmet by name or identifier first', [emel, yelda, ahmet], ahmet],
    ['else a Turkish voice that is neither Emel nor female', [english, emel, female, yelda], yelda],
    ['else any Turkish voice', [english, female, emel], female],
    ['none Turkish: the default', [english], null],
  ])('%s', (_label, voices, chosen) => {
    expect(preferredTurkishVoice(voices)).toBe(chosen);
  });
});
