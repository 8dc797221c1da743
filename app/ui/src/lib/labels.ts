/** A reason or kind as sent to the system, and how staff see it. */
export interface LabelledKey {
  readonly key: string;
  readonly label: string;
}

export const VOID_REASONS: readonly LabelledKey[] = [
  { key: 'yanlis_giris', label: 'Yanlış giriş' },
  { key: 'musteri_vazgecti', label: 'Müşteri vazgeçti' },
  { key: 'stok_yok', label: 'Ürün tükendi' },
  { key: 'hazirlandi_zayi', label: 'Hazırlandı, zayi oldu' },
  { key: 'diger', label: 'Diğer' },
];

export const COMP_REASONS: readonly LabelledKey[] = [
  { key: 'musteri_sikayeti', label: 'Müşteri şikâyeti' },
  { key: 'bekleme_gecikme', label: 'Bekleme / gecikme' },
  { key: 'yanlis_urun', label: 'Yanlış ürün çıktı' },
  { key: 'sadakat_jesti', label: 'Sadakat jesti' },
  { key: 'tanitim_deneme', label: 'Tanıtım / deneme' },
  { key: 'diger', label: 'Diğer' },
];

export const CASH_OUT_REASONS: readonly LabelledKey[] = [
  { key: 'tedarikci_odeme', label: 'Tedarikçi ödemesi' },
  { key: 'personel_avans', label: 'Personel avansı' },
  { key: 'gider_fatura', label: 'Gider / fatura' },
  { key: 'kasa_transfer', label: 'Bankaya / kasaya transfer' },
  { key: 'bahsis_odeme', label: 'Bahşiş ödemesi (personele elden)' },
  { key: 'diger', label: 'Diğer' },
];

/** Cash-out kinds the system writes itself; shown, never offered. */
export const SYSTEM_CASH_OUT_KINDS: readonly LabelledKey[] = [
  { key: 'cross_day_refund', label: 'Geçmiş gün iadesi (nakit)' },
  { key: 'tip_distribution', label: 'Bahşiş dağıtımı (kasadan)' },
];

export const CASH_IN_REASONS: readonly LabelledKey[] = [
  { key: 'kasa_takviye', label: 'Kasa takviyesi (bozuk para)' },
  { key: 'iade_gelir', label: 'Dışarıdan gelen nakit' },
  { key: 'diger', label: 'Diğer' },
];

export const STOCK_ADJUST_REASONS: readonly LabelledKey[] = [
  { key: 'count_adjustment', label: 'Sayım farkı' },
  { key: 'waste', label: 'Fire / zayi' },
  { key: 'loss', label: 'Kayıp' },
  { key: 'breakage', label: 'Kırılma' },
];

export const MEAL_CARD_PROVIDERS: readonly LabelledKey[] = [
  { key: 'multinet', label: 'Multinet' },
  { key: 'pluxee', label: 'Sodexo/Pluxee' },
  { key: 'edenred', label: 'Edenred/Ticket' },
  { key: 'setcard', label: 'Setcard' },
  { key: 'metropol', label: 'Metropol' },
  { key: 'paye', label: 'Paye' },
];

const MEAL_CARD_FALLBACK = 'Yemek Kartı';

/** The label of a key in one of the tables above, or undefined for a key it does not hold. */
export function labelOf(table: readonly LabelledKey[], key: string | null | undefined): string | undefined {
  return table.find((entry) => entry.key === key)?.label;
}

export function paymentMethodLabel(method: string | null | undefined): string {
  switch (method) {
    case 'kart':
      return 'Kart';
    case 'parcali':
      return 'Parçalı';
    case 'meal_card':
      return 'Yemek Kartı';
    case 'account':
      return 'Cari (Veresiye)';
    default:
      return 'Nakit';
  }
}

const TABLE_STATUS: Readonly<Record<string, string>> = {
  available: 'Boş',
  occupied: 'Dolu',
  paying: 'Ödeniyor',
  closed: 'Kapalı',
};

/** Table states outside the four known ones are shown as they come. */
export function tableStatusLabel(status: string): string {
  return TABLE_STATUS[status] ?? status;
}

const QUEUE_STATUS: Readonly<Record<string, string>> = {
  beklemede: 'Beklemede',
  hazir: 'Hazır',
  teslim: 'Teslim',
};

export function queueStatusLabel(status: string): string {
  return QUEUE_STATUS[status] ?? status;
}

export function roleLabel(role: string | null | undefined): string {
  return role === 'yonetici' ? 'Yönetici' : 'Kasiyer';
}

export function mealCardLabel(provider: string | null | undefined): string {
  return labelOf(MEAL_CARD_PROVIDERS, provider) ?? MEAL_CARD_FALLBACK;
}
