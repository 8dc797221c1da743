import { describe, expect, it } from 'vitest';
import { pollErrorText, printerReadiness } from './agent-status';
import { auditLabel, auditLine, auditTime } from './audit-log';
import { backupListName, backupOutcome, blockedText, checkProblem, kilobytes, restoreButton, type RestoreState } from './backups';
import { setTenantZone } from '$lib/tenant-zone.svelte';
import { addHint, printerChoices, printerTargetOf, shortCodeInput } from './business-admin';
import { changedDirectory } from './settings-page';
import {
  COMP_LIMIT_ERROR,
  DISCOUNT_LIMIT_ERROR,
  initials,
  limitsFromFields,
  linkChoices,
  locksOnSync,
  rightsAfter,
} from './staff-admin';

describe('limits', () => {
  it.each([
    ['12.5', '', { ok: true, value: { compLimitCents: 1250, discountMaxPct: null } }],
    ['12,5', '15', { ok: true, value: { compLimitCents: 1250, discountMaxPct: 15 } }],
    ['', '', { ok: true, value: { compLimitCents: null, discountMaxPct: null } }],
    ['', '0', { ok: true, value: { compLimitCents: null, discountMaxPct: 0 } }],
    ['0', '', { ok: false, message: COMP_LIMIT_ERROR }],
    ['abc', '', { ok: false, message: COMP_LIMIT_ERROR }],
    ['0.001', '', { ok: false, message: COMP_LIMIT_ERROR }],
    ['', '101', { ok: false, message: DISCOUNT_LIMIT_ERROR }],
    ['', '-1', { ok: false, message: DISCOUNT_LIMIT_ERROR }],
    ['', 'yüzde', { ok: false, message: DISCOUNT_LIMIT_ERROR }],
  ])('İkram %j, İndirim %j', (comp, discount, result) => expect(limitsFromFields(comp, discount)).toEqual(result));
});

describe('a cashier row', () => {
  it('shows two capitals of the name', () => {
    expect(initials('  ilknur')).toBe('İL');
    expect(initials('Ömer')).toBe('ÖM');
  });

  it('sends the changed right and the other two as they are, null when unset', () => {
    expect(rightsAfter({ can_void: true, can_reports: undefined, can_close_day: false }, 'can_reports', false)).toEqual([true, false, false]);
    expect(rightsAfter({ can_void: true, can_reports: null, can_close_day: null }, 'can_void', null)).toEqual([null, null, null]);
  });

  const users = [
    { id: 101, name: 'Ayşe', email: 'a@x.tr', is_active: true },
    { id: 102, name: '', email: 'm@x.tr', is_active: false },
  ];

  it('offers no link, each cloud user, and a linked user the cloud lacks', () => {
    expect(linkChoices(users, 999).map((c) => `${c.value}=${c.label}`)).toEqual([
      '=Bağsız (yalnız yerel)',
      '101=Ayşe',
      '102=m@x.tr · pasif',
      '999=#999 · bulutta yok',
    ]);
    expect(linkChoices(users, 101)).toHaveLength(3);
  });

  it.each([
    [{ is_active: true, cloud_user_id: 999 }, true],
    [{ is_active: true, cloud_user_id: 102 }, true],
    [{ is_active: true, cloud_user_id: 101 }, false],
    [{ is_active: false, cloud_user_id: 999 }, false],
    [{ is_active: true, cloud_user_id: null }, false],
  ])('%j locks on the next sync: %s', (member, locks) => expect(locksOnSync(member, users)).toBe(locks));
});

describe('the business forms', () => {
  it.each([
    ['', '', 'Eklemek için ad ve kısa kod girin.'],
    ['', 'A', 'Eklemek için bir ad girin.'],
    ['  ', 'A', 'Eklemek için bir ad girin.'],
    ['Kafe', '', 'Eklemek için 1-2 karakterlik bir kısa kod girin (A / B gibi).'],
    ['Kafe', 'ABC', 'Eklemek için 1-2 karakterlik bir kısa kod girin (A / B gibi).'],
    ['Kafe', ' İ ', null],
    ['Kafe', 'KB', null],
  ])('name %j, code %j: %s', (name, code, hint) => expect(addHint(name, code)).toBe(hint));

  it('types the short code in capitals, two at most', () => expect(shortCodeInput('ikb')).toBe('İK'));

  it('offers the default printer, the configured ones and a target no longer configured', () => {
    const printers = [
      { target: 'bar', label: '', is_default: false, config: { type: 'dry_run' } },
      { target: 'on_bar', label: 'Ön Bar', is_default: true, config: { type: 'dry_run' } },
    ];
    expect(printerChoices(printers, 'eski').map((c) => `${c.value}=${c.label}`)).toEqual([
      '=Varsayılan yazıcı',
      'bar=bar',
      'on_bar=Ön Bar',
      'eski=eski',
    ]);
    expect(printerChoices(undefined, null)).toHaveLength(1);
    expect(printerTargetOf(' bar ')).toBe('bar');
    expect(printerTargetOf('')).toBeNull();
  });
});

describe('directory fields', () => {
  it.each([
    [' /mnt/usb ', null, '/mnt/usb'],
    ['/mnt/usb', '/mnt/usb', undefined],
    ['  ', '/mnt/usb', null],
    ['', null, undefined],
    ['', '', undefined],
  ])('%j over %j saves %j', (typed, stored, saved) => expect(changedDirectory(typed, stored)).toBe(saved));
});

describe('backups', () => {
  it('reports the size in whole KB and the second copy', () => {
    expect(kilobytes(2_560_000)).toBe(2500);
    expect(backupOutcome({ created_at: 't', size_bytes: 2_560_000 })).toEqual({
      toast: { type: 'ok', message: 'Yedek alındı: 2500 KB' },
      extraOk: null,
    });
    expect(backupOutcome({ created_at: 't', size_bytes: 1024, copied_to: '/mnt/usb/pos-x.db' }).toast.message).toBe(
      'Yedek alındı: 1 KB (+ ikinci dizin)',
    );
    expect(backupOutcome({ created_at: 't', size_bytes: 1024, copied_to: null, extra_error: 'izin yok' })).toEqual({
      toast: { type: 'err', message: 'Yedek alındı ama ikinci dizine kopyalanamadı: izin yok' },
      extraOk: false,
    });
  });

  const passed = { integrity_ok: true, checksum_ok: true };
  const base: RestoreState = { check: passed, confirmed: true, running: false, blocked: null, pin: '', pinAsked: false };
  const button = (s: Partial<RestoreState>) => {
    const b = restoreButton({ ...base, ...s });
    return `${b.label}:${b.enabled ? 'on' : 'off'}${b.force ? ':force' : ''}`;
  };

  it.each([
    ['a verified backup, confirmed', {}, 'Geri Yükle & Yeniden Başlat:on'],
    ['integrity failed', { check: { integrity_ok: false, checksum_ok: true } }, 'Geri Yükle & Yeniden Başlat:off'],
    ['checksum failed', { check: { integrity_ok: true, checksum_ok: false } }, 'Geri Yükle & Yeniden Başlat:off'],
    ['no digest expected', { check: { integrity_ok: true } }, 'Geri Yükle & Yeniden Başlat:on'],
    ['not verified yet', { check: null }, 'Geri Yükle & Yeniden Başlat:off'],
    ['checkbox off', { confirmed: false }, 'Geri Yükle & Yeniden Başlat:off'],
    ['running', { running: true }, 'Geri Yükle & Yeniden Başlat:off'],
    // A manager at the till is asked for no PIN.
    ['blocked, no PIN asked', { blocked: 'reddedildi' }, 'Yine de geri yükle (yönetici):on:force'],
    ['blocked, PIN asked, none typed', { blocked: 'reddedildi', pinAsked: true }, 'Yine de geri yükle (yönetici):off:force'],
    ['blocked, PIN asked, blank', { blocked: 'reddedildi', pinAsked: true, pin: '  ' }, 'Yine de geri yükle (yönetici):off:force'],
    ['blocked, PIN asked and typed', { blocked: 'reddedildi', pinAsked: true, pin: '2580' }, 'Yine de geri yükle (yönetici):on:force'],
    ['PIN asked before any block', { pinAsked: true }, 'Geri Yükle & Yeniden Başlat:off'],
    ['blocked, PIN, checkbox off', { blocked: 'reddedildi', pinAsked: true, pin: '2580', confirmed: false }, 'Yine de geri yükle (yönetici):off:force'],
  ])('%s', (_case, state, shown) => expect(button(state)).toBe(shown));

  it('names what is wrong with a backup and strips the blocked code', () => {
    expect(checkProblem({ integrity_ok: false, checksum_ok: false })).toBe('Bu yedek bozuk (bütünlük kontrolü başarısız) — geri yüklenemez.');
    expect(checkProblem({ integrity_ok: true, checksum_ok: false })).toBe('Yedek checksum uyuşmuyor — geri yüklenemez.');
    expect(checkProblem({ integrity_ok: true, checksum_ok: null })).toBeNull();
    expect(blockedText('POS_ERR:RESTORE_BLOCKED:geri yükleme reddedildi: 2 senkronlanmamış kayıt.')).toBe(
      'geri yükleme reddedildi: 2 senkronlanmamış kayıt.',
    );
  });
});

describe('audit lines', () => {
  it.each([
    ['session.guests_updated', 'Kişi sayısı değişti'],
    ['reopen_session', 'Adisyon yeniden açıldı'],
    ['manager_override', 'Yönetici onayı'],
    ['restore_backup_forced', 'restore_backup_forced'],
    ['toString', 'toString'],
  ])('%s reads %s', (action, label) => expect(auditLabel(action)).toBe(label));

  it('shows the values, the reason and who approved', () => {
    expect(
      auditLine({
        local_id: 1,
        action: 'change_payment',
        reference: 'A-12',
        old_value: 'nakit',
        new_value: 'kart',
        reason: 'yanlış giriş',
        staff_name: 'Ayşe',
        approver_name: 'Mehmet',
        created_at: 'dün',
      }),
    ).toEqual({
      title: 'Ödeme tipi düzeltildi · A-12',
      oldValue: 'nakit',
      newValue: 'kart',
      arrow: true,
      reason: 'Gerekçe: yanlış giriş',
      who: 'Ayşe · onay: Mehmet',
      time: 'dün',
    });
    const bare = auditLine({ local_id: 2, action: 'x', new_value: '4', created_at: '' });
    expect(bare).toMatchObject({ title: 'x', oldValue: null, newValue: '4', arrow: false, reason: null, who: '?', time: '' });
  });

  it('writes a time in Turkish', () => {
    const shown = auditTime('2026-03-14T09:05:00Z');
    expect(shown).toMatch(/14/);
    expect(shown).toMatch(/Mar/);
    expect(shown).toMatch(/\d{2}:05/);
  });
});

describe('the restore list', () => {
  it.each([
    ['Europe/Istanbul', '2026-12-14T21:14:00+00:00', '15.12.2026 00:14'],
    ['Europe/Berlin', '2026-12-14T21:14:00+00:00', '14.12.2026 22:14'],
    ['Europe/Istanbul', 'elden', 'elden'],
    ['Europe/Istanbul', '2020', '2020'],
    ['Europe/Istanbul', '', '/yedek/pos-x.db'],
  ])('in %s names %j as %j', (zone, createdAt, shown) => {
    setTenantZone(zone);
    expect(backupListName({ created_at: createdAt, path: '/yedek/pos-x.db' })).toBe(shown);
    setTenantZone('Europe/Istanbul');
  });
});

describe('the agent status', () => {
  it.each([
    [null, { text: 'bilinmiyor', tone: 'muted' }],
    [{ printer_ready: null }, { text: 'bilinmiyor', tone: 'muted' }],
    [{}, { text: 'bilinmiyor', tone: 'muted' }],
    [{ printer_ready: true }, { text: 'hazır', tone: 'ok' }],
    [{ printer_ready: false }, { text: 'hazır değil', tone: 'bad' }],
  ])('a printer %j reads %j', (status, shown) => expect(printerReadiness(status)).toEqual(shown));

  it.each([
    ['Network("sunucu zamanında yanıt vermedi (zaman aşımı)")', 'Buluta ulaşılamadı: sunucu zamanında yanıt vermedi (zaman aşımı)'],
    ['Network("tırnak \\"içinde\\"")', 'Buluta ulaşılamadı: tırnak "içinde"'],
    ['Network("\\u{7f}")', 'Buluta ulaşılamadı'],
    ['Server(503)', 'Bulut sunucusu hata verdi (HTTP 503)'],
    ['Parse("expected value at line 1")', 'Bulutun gönderdiği iş listesi okunamadı'],
    [
      "401 Unauthorized — otomatik yazdirma poll'u durdu (token gecersiz)",
      'Cihaz yetkisi reddedildi — otomatik yazdırma durdu; cihazı yeniden eşleştirin (Ayarlar → Bağlantı)',
    ],
    ['api_base bos', 'api_base bos'],
    [null, null],
  ])('a poll error %j reads %j', (error, shown) => expect(pollErrorText(error)).toBe(shown));
});
