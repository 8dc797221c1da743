import { describe, expect, it } from 'vitest';
import {
  clampDay,
  monthReachable,
  monthTitle,
  monthWeeks,
  movedDay,
  parseTypedDay,
  shiftMonth,
  shownDay,
  spokenDay,
  WEEKDAYS_SHORT,
  withinLimits,
} from './date-field';

describe('the calendar', () => {
  it('is Turkish and starts its weeks on Monday', () => {
    expect(WEEKDAYS_SHORT).toEqual(['Pzt', 'Sal', 'Çar', 'Per', 'Cum', 'Cmt', 'Paz']);
    expect(monthTitle({ year: 2026, month: 12 })).toBe('Aralık 2026');
    // 1 December 2026 is a Tuesday, the 31st a Thursday.
    const weeks = monthWeeks({ year: 2026, month: 12 });
    expect(weeks[0]).toEqual([null, '2026-12-01', '2026-12-02', '2026-12-03', '2026-12-04', '2026-12-05', '2026-12-06']);
    expect(weeks[weeks.length - 1]).toEqual(['2026-12-28', '2026-12-29', '2026-12-30', '2026-12-31', null, null, null]);
    expect(weeks.flat().filter(Boolean)).toHaveLength(31);
    // February 2027 begins on a Monday and fills four weeks exactly.
    expect(monthWeeks({ year: 2027, month: 2 })).toHaveLength(4);
    expect(spokenDay('2026-12-14')).toBe('14 Aralık 2026 Pazartesi');
    expect(spokenDay('2026-03-15')).toBe('15 Mart 2026 Pazar');
  });

  it('turns months across years and offers only months within the limits', () => {
    expect(shiftMonth({ year: 2026, month: 12 }, 1)).toEqual({ year: 2027, month: 1 });
    expect(shiftMonth({ year: 2026, month: 1 }, -1)).toEqual({ year: 2025, month: 12 });
    expect(monthReachable({ year: 2026, month: 12 }, null, '2026-12-15')).toBe(true);
    expect(monthReachable({ year: 2027, month: 1 }, null, '2026-12-15')).toBe(false);
    expect(monthReachable({ year: 2026, month: 11 }, '2026-11-30', null)).toBe(true);
    expect(monthReachable({ year: 2026, month: 10 }, '2026-11-30', null)).toBe(false);
  });

  it.each([
    ['ArrowLeft', '2026-12-01', '2026-11-30'],
    ['ArrowRight', '2026-12-31', '2027-01-01'],
    ['ArrowUp', '2026-12-03', '2026-11-26'],
    ['ArrowDown', '2026-12-29', '2027-01-05'],
    ['Home', '2026-12-17', '2026-12-14'],
    ['End', '2026-12-14', '2026-12-20'],
    ['PageUp', '2026-03-31', '2026-02-28'],
    ['PageDown', '2026-01-31', '2026-02-28'],
    ['Enter', '2026-12-14', null],
  ])('%s from %s', (key, from, to) => {
    expect(movedDay(from, key)).toBe(to);
  });

  it('keeps to its limits', () => {
    expect(withinLimits('2026-12-15', null, '2026-12-15')).toBe(true);
    expect(withinLimits('2026-12-16', null, '2026-12-15')).toBe(false);
    expect(withinLimits('2026-12-01', '2026-12-02', null)).toBe(false);
    expect(clampDay('2026-12-20', null, '2026-12-15')).toBe('2026-12-15');
    expect(clampDay('2026-11-20', '2026-12-01', '2026-12-15')).toBe('2026-12-01');
  });
});

describe('a typed day', () => {
  it.each([
    ['15.12.2026', '2026-12-15'],
    [' 5.3.2026 ', '2026-03-05'],
    ['05/03/2026', '2026-03-05'],
    ['05-03-2026', '2026-03-05'],
    ['2026-03-05', '2026-03-05'],
    ['29.02.2024', '2024-02-29'],
    ['29.02.2026', null],
    ['15.12.26', null],
    ['12/15/2026', null],
    ['', null],
    ['bugün', null],
  ])('%j', (text, key) => {
    expect(parseTypedDay(text)).toBe(key);
  });

  it('is shown day first', () => {
    expect(shownDay('2026-03-05')).toBe('05.03.2026');
    expect(shownDay('')).toBe('');
    expect(shownDay(null)).toBe('');
  });
});
