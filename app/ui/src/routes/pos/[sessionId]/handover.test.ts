import { beforeEach, describe, expect, it } from 'vitest';
import type { MenuData } from '$lib/menu';
import { forgetHandover, handOverCheck, HANDOVER_MS, keepMenu, keptMenu, takeHandedCheck } from './handover';

beforeEach(() => forgetHandover());

describe('the check handed from the map', () => {
  it('goes to the page of that check, once', () => {
    handOverCheck({ local_id: 7 }, 1000);
    expect(takeHandedCheck(8, 1000)).toBeNull();
    expect(takeHandedCheck(7, 1000)).toEqual({ local_id: 7 });
    expect(takeHandedCheck(7, 1000)).toBeNull();
  });

  it.each([
    ['just opened', HANDOVER_MS, { local_id: 7 }],
    ['left too long (the page came up elsewhere): read afresh', HANDOVER_MS + 1, null],
  ])('%s', (_name, after, result) => {
    handOverCheck({ local_id: 7 }, 1000);
    expect(takeHandedCheck(7, 1000 + after)).toEqual(result);
  });

  it('a newer opening replaces the one not taken', () => {
    handOverCheck({ local_id: 7 }, 1000);
    handOverCheck({ local_id: 9 }, 1000);
    expect(takeHandedCheck(7, 1000)).toBeNull();
    expect(takeHandedCheck(9, 1000)).toEqual({ local_id: 9 });
  });
});

describe('the menu kept between check pages', () => {
  const menu = (price: number): MenuData => ({
    categories: [{ id: 1, name: 'Izgara', station: 'kitchen', sort_order: 1, is_active: true }],
    items: [{ id: 3, category_id: 1, name: 'Adana', price, is_available: true, sort_order: 1, business_id: null, is_box_menu: false }],
  });

  it('is none before the first read', () => {
    expect(keptMenu()).toBeNull();
  });

  it('an unchanged read answers the menu already shown; a changed one replaces it', () => {
    const first = menu(320);
    expect(keepMenu(first)).toBe(first);
    expect(keepMenu(menu(320))).toBe(first);
    expect(keptMenu()).toBe(first);
    const dearer = menu(340);
    expect(keepMenu(dearer)).toBe(dearer);
    expect(keptMenu()).toBe(dearer);
  });
});
