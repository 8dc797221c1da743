import { describe, expect, it } from 'vitest';
import { defaultArgs, isReversed, PRESETS, presetChosen, presetRange } from './filtered-rules';

const preset = (label: string) => PRESETS.find((p) => p.label === label)!;

describe('the filtered report', () => {
  it.each([
    ['Bugün', '2026-03-10', '2026-03-10'],
    ['Son 7 gün', '2026-03-10', '2026-03-04'],
    ['Son 30 gün', '2025-03-05', '2025-02-04'],
  ])('"%s" on %s starts on %s and ends today', (label, today, from) => {
    const range = presetRange(today, preset(label));
    expect(range).toEqual({ fromDay: from, toDay: today });
    expect(presetChosen(range, today, preset(label))).toBe(true);
    expect(presetChosen(range, '2026-12-31', preset(label))).toBe(false);
  });

  it('starts on today, by product, all methods, without box-menu drinks', () => {
    expect(defaultArgs('2026-03-14')).toEqual({
      fromDay: '2026-03-14',
      toDay: '2026-03-14',
      businessId: null,
      categoryId: null,
      payMethod: null,
      groupBy: 'urun',
      includeBoxDrinks: false,
    });
  });

  it('notices an end before the start', () => {
    expect(isReversed({ fromDay: '2026-03-14', toDay: '2026-03-13' })).toBe(true);
    expect(isReversed({ fromDay: '2026-03-14', toDay: '2026-03-14' })).toBe(false);
  });
});
