// A generated menu of a large restaurant: 40 categories of 50 products with Turkish names.
import type { MenuData } from '../../src/lib/menu';

const DISHES = [
  'Adana Kebap', 'Urfa Kebap', 'İskender', 'Lahmacun', 'Kıymalı Pide', 'Çiğ Köfte', 'Mercimek Çorbası', 'Künefe',
  'Fıstıklı Baklava', 'Sütlaç', 'Ayran', 'Şalgam', 'Türk Kahvesi', 'Çay', 'Gözleme', 'Mantı', 'Döner', 'İnegöl Köfte',
  'Tavuk Şiş', 'Kuzu Şiş', 'Beyti', 'Ali Nazik', 'Patlıcan Kebabı', 'Çoban Salata', 'Ezme', 'Haydari', 'Humus',
  'Ispanaklı Börek', 'Su Böreği', 'Menemen', 'Sucuklu Yumurta', 'Kaşarlı Tost', 'Islak Hamburger', 'Kokoreç',
  'Midye Dolma', 'Balık Ekmek', 'Hünkâr Beğendi', 'Karnıyarık', 'İçli Köfte', 'Şöbiyet',
];
const STYLES = ['Porsiyon', 'Dürüm', 'Tabak', 'Acılı', 'Yoğurtlu', 'Kaşarlı', 'Özel', 'Ev Yapımı', 'Közlenmiş', 'Çıtır'];
const SIZES = ['Küçük', 'Orta', 'Büyük', 'Duble', 'Aile Boyu'];
const CATEGORIES = [
  'Kebaplar', 'Izgaralar', 'Pideler', 'Lahmacunlar', 'Dürümler', 'Çorbalar', 'Mezeler', 'Salatalar', 'Tatlılar',
  'Sıcak İçecekler', 'Soğuk İçecekler', 'Meşrubat', 'Kahvaltı', 'Börekler', 'Tostlar', 'Ev Yemekleri', 'Sulu Yemekler',
  'Zeytinyağlılar', 'Deniz Ürünleri', 'Tavuk', 'Köfteler', 'Dönerler', 'Mantılar', 'Gözlemeler', 'Çocuk Menüsü',
  'Fırın', 'Sokak Lezzetleri', 'Vejetaryen', 'Glutensiz', 'Günün Menüsü', 'Ara Sıcaklar', 'Soğuk Mezeler',
  'Şerbetli Tatlılar', 'Sütlü Tatlılar', 'Dondurma', 'Taze Sıkma', 'Bitki Çayları', 'Kahveler', 'Ekstralar', 'Paket Menüler',
];

export function generatedMenu(): MenuData {
  const categories = CATEGORIES.map((name, i) => ({
    id: i + 1,
    name,
    station: i === 9 || i === 10 || i === 11 ? 'bar' : i >= 32 ? 'dessert' : 'kitchen',
    sort_order: i,
    is_active: true,
  }));
  const items: MenuData['items'] = [];
  for (let n = 0; n < 2000; n++) {
    const dish = DISHES[n % DISHES.length];
    const style = STYLES[Math.floor(n / DISHES.length) % STYLES.length];
    const size = SIZES[Math.floor(n / (DISHES.length * STYLES.length)) % SIZES.length];
    items.push({
      id: n + 1,
      category_id: (n % 40) + 1,
      name: `${style} ${dish} ${size}`,
      price: 20 + ((n * 37) % 400),
      is_available: n % 23 !== 0,
      sort_order: n,
      business_id: 1,
      is_box_menu: n % 97 === 0,
      modifier_groups: [],
    });
  }
  return { categories, items };
}

/** What staff type, letter by letter. */
export const TYPED_WORDS = ['lahmacun', 'çay', 'İskender', 'köfte', 'şalgam', 'büyük', 'ıspanak', 'ÇİĞ', 'kebap acılı'];
