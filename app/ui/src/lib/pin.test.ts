import { describe, expect, it } from 'vitest';
import { PIN_LENGTH_ERROR, pinFromTyped, WEAK_PIN_ERROR } from './pin';

describe('a new PIN as typed on the pad', () => {
  it.each([
    ['0583', '0583'],
    ['583', '0583'],
    ['42', '0042'],
    ['7', '0007'],
    ['2580', '2580'],
    ['1357', '1357'],
    ['0042', '0042'],
  ])('%s is taken as %s', (typed, pin) => expect(pinFromTyped(typed)).toEqual({ ok: true, value: pin }));

  it.each([
    ['1234', WEAK_PIN_ERROR],
    ['9876', WEAK_PIN_ERROR],
    ['3210', WEAK_PIN_ERROR],
    ['5555', WEAK_PIN_ERROR],
    ['0', WEAK_PIN_ERROR],
    ['', WEAK_PIN_ERROR],
    ['123', WEAK_PIN_ERROR],
    ['0123', WEAK_PIN_ERROR],
    ['12345', PIN_LENGTH_ERROR],
    ['00583', PIN_LENGTH_ERROR],
    ['12.5', PIN_LENGTH_ERROR],
  ])('%s is refused: %s', (typed, message) => expect(pinFromTyped(typed)).toEqual({ ok: false, message }));
});
