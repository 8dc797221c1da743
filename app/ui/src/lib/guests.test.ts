import { describe, expect, it } from 'vitest';
import { guestsToSend, MAX_GUESTS } from './guests';

describe('guestsToSend', () => {
  it.each([
    [2, 2],
    [2.7, 2],
    [0, 1],
    [-5, 1],
    [Number.NaN, 1],
    [99, 99],
    [150, MAX_GUESTS],
    [Number.POSITIVE_INFINITY, 1],
  ])('%s guests are sent as %s', (typed, sent) => {
    expect(guestsToSend(typed)).toBe(sent);
  });
});
