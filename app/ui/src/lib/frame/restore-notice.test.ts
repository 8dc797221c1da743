import { describe, expect, it } from 'vitest';
import { restoreNoticeText } from './restore-notice';

describe('restore notice', () => {
  const told = 'Yedekten geri yüklendi: gönderilmemiş 1 kayıt geri yüklemeyle silindi. Önceki verinin güvenlik kopyası: /x/pre-restore-1.db';
  it.each([
    ['a restore to tell of', { dropped: 1, safety_copy: '/x/pre-restore-1.db', message: told }, told],
    ['nothing to tell', null, null],
    ['no message', { dropped: 1 }, null],
    ['an empty message', { message: '  ' }, null],
    ['not an object', 'metin', null],
  ])('%s', (_, given, expected) => {
    expect(restoreNoticeText(given)).toBe(expected);
  });
});
