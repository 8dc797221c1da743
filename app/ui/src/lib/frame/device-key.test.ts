import { describe, expect, it } from 'vitest';
import { deviceKeyIssue, deviceKeyProblem } from './device-key';

const status = (state: unknown) => ({ state, has_config: true });

describe('device key problem', () => {
  it.each([
    ['the key locked away', status({ state: 'error', message: 'Cihaz anahtarı okunamadı: anahtarlık kilitli', since: 'x' }), 'anahtarlık kilitli'],
    ['no reason given', status({ state: 'error', message: 'Cihaz anahtarı okunamadı' }), ''],
    ['another error of the agent', status({ state: 'error', message: 'Config hatasi: bozuk' }), null],
    ['running', status({ state: 'running', since: 'x' }), null],
    ['the words, but not an error', status({ state: 'running', message: 'Cihaz anahtarı okunamadı: x' }), null],
    ['no status', null, null],
    ['no state', { has_config: true }, null],
  ])('%s', (_, given, expected) => {
    expect(deviceKeyProblem(given)).toBe(expected);
  });
});

describe('what keeps the device key from the cloud', () => {
  const error = (message: string) => status({ state: 'error', message, since: 'x' });
  it.each([
    ['unreadable', error('Cihaz anahtarı okunamadı: anahtarlık kilitli'), { kind: 'unreadable', reason: 'anahtarlık kilitli' }],
    [
      'granted for another server',
      error('Cihaz yeniden eşleştirilmeli: config.json başka bir sunucu adresi gösteriyor (http://127.0.0.1:8123)'),
      { kind: 'pairing', reason: 'config.json başka bir sunucu adresi gösteriyor (http://127.0.0.1:8123)' },
    ],
    ['another error of the agent', error('Config hatasi: bozuk'), null],
    ['running', status({ state: 'running', since: 'x' }), null],
  ])('%s', (_, given, expected) => {
    expect(deviceKeyIssue(given)).toEqual(expected);
  });
});
