// Pairing a paired device again (Ayarlar → Bağlantı → "Yeniden eşleştir", the set-up wizard's first step): who
// may approve it, and what the one at the till is told before.

/**
 * Whether pairing again needs a manager's PIN before the first press: the device is paired, the PIN system is on
 * and whoever is at the till is no manager. A manager logged in too long ago is asked by the system's refusal.
 */
export function repairNeedsApprover(
  repairing: boolean,
  staff: { pinRequired: boolean; active: { role: string } | null },
): boolean {
  return repairing && staff.pinRequired && staff.active?.role !== 'yonetici';
}

/** Said before a re-pairing that a manager must approve: on the settings page and on the pairing step. */
export const REPAIR_APPROVAL_NOTE =
  "Bu cihaz eşli: yeniden eşleştirmeyi bir yöneticinin PIN'i onaylar (eşleştirme sayfasında istenir). Yönetici yoksa «Kasaya dön» ile kasaya dönüp satışa devam edebilirsiniz.";
