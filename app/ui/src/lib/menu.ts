// The menu as `pos_get_menu` answers it, and the cart line that the sales screens build from it.
import type { CartLine, CartModifier } from './cart';

export interface MenuCategory {
  id: number;
  name: string;
  station: string | null;
  sort_order: number;
  is_active: boolean;
}

export interface MenuOption {
  id: number;
  name: string;
  price_delta: number;
  is_default: boolean;
  max_qty: number;
}

export type ModifierGroupType = 'single' | 'multi' | 'qty';

export interface MenuModifierGroup {
  id: number;
  name: string;
  type: ModifierGroupType | string;
  is_required: boolean;
  min_select: number;
  max_select: number;
  options: MenuOption[];
}

export interface MenuItemView {
  id: number;
  category_id: number | null;
  name: string;
  price: number;
  is_available: boolean;
  sort_order: number;
  business_id: number | null;
  is_box_menu: boolean;
  modifier_groups?: MenuModifierGroup[] | null;
  image_local?: string | null;
  image_url?: string | null;
  image_rev?: number | null;
}

export interface MenuData {
  categories: MenuCategory[];
  items: MenuItemView[];
  synced_at?: string | null;
}

export type ServiceType = 'dinein' | 'paket';

/** A chosen option: `qty` for a quantity option, `menu_item_id` for the drink of a box menu. */
export interface SelectedModifier extends CartModifier {
  id?: number | null;
  menu_item_id?: number | null;
}

/** A line of a cart that has not been sent yet. */
export interface SaleLine extends CartLine {
  temp_id: string;
  menu_item_id: number | null;
  name: string;
  qty: number;
  unit_price: number;
  modifiers: SelectedModifier[];
  line_note: string | null;
  station: string;
  /** Absent on a line read back from storage that never had one. */
  service_type?: ServiceType;
  business_id: number | null;
  is_drink?: boolean;
  course?: number;
}
