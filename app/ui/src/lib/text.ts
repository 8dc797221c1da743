/** Lower case by the Turkish rules: "I" is "ı" and "İ" is "i". */
export function lowerTr(text: string): string {
  return text.replace(/I/g, 'ı').replace(/İ/g, 'i').toLowerCase();
}

/** Upper case by the Turkish rules: "i" is "İ" and "ı" is "I". */
export function upperTr(text: string): string {
  return text.replace(/i/g, 'İ').replace(/ı/g, 'I').toUpperCase();
}

/**
 * The form in which texts are compared: Turkish lower case with the Turkish letters reduced to their plain
 * Latin neighbours, so that "YÖNETİCİ ONAYI" and "yonetici onayi" meet.
 */
export function foldTr(text: string): string {
  return lowerTr(text)
    .replace(/[ıi]\u0307/g, 'i')
    .replace(/ı/g, 'i')
    .replace(/ö/g, 'o')
    .replace(/ü/g, 'u')
    .replace(/ş/g, 's')
    .replace(/ç/g, 'c')
    .replace(/ğ/g, 'g');
}

/** Length in characters (code points), not UTF-16 units. */
export function charLength(text: string): number {
  return Array.from(text).length;
}

export function firstChars(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('');
}
