import { describe, expect, it } from 'vitest';
import { pageMayRun } from './page-gate';

describe('pageMayRun', () => {
  it.each([
    ['the cashier state still unknown', { settled: false, locked: false, openedPath: null, path: '/pos/masalar' }, false],
    ['unknown, even on the path that ran before', { settled: false, locked: false, openedPath: '/pos', path: '/pos' }, false],
    ['known and open', { settled: true, locked: false, openedPath: null, path: '/pos/masalar' }, true],
    ['locked before the page ever ran (start-up, "Başla")', { settled: true, locked: true, openedPath: null, path: '/pos/masalar' }, false],
    ['locked over the page that was running (Kilitle, idle lock)', { settled: true, locked: true, openedPath: '/pos/gun', path: '/pos/gun' }, true],
    ['a route reached while locked waits for the unlock', { settled: true, locked: true, openedPath: '/', path: '/pos/masalar' }, false],
  ])('%s', (_label, gate, runs) => expect(pageMayRun(gate)).toBe(runs));
});
