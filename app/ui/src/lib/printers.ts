// The print agent's configuration as the interface edits it: printer names, connection texts, the editor
// form's validity and the entry it builds, the one-default rule, and the numbers normalised before a save.
import { lowerTr } from './text';

export type PrinterType = 'network' | 'usb' | 'dry_run';

export interface PrinterConfig {
  /** "network", "usb", "dry_run"; older files say "tcp" for network. */
  type: string;
  address?: string | null;
  port?: number | null;
  vid?: string | null;
  pid?: string | null;
}

export interface PrinterEntry {
  target: string;
  label?: string | null;
  is_default: boolean;
  config: PrinterConfig;
}

/** The agent configuration (`get_config` / `save_config`); the device token never reaches the page. */
export interface AgentConfig {
  api_base: string;
  tenant_id?: number | null;
  target: string;
  printer: PrinterConfig;
  printers?: PrinterEntry[];
  poll_interval_ms: number;
  heartbeat_interval_ms: number;
  charset: string;
  width: number;
  dry_run: boolean;
  paused?: boolean;
}

export const PRINTER_TARGETS: readonly { value: string; label: string }[] = [
  { value: 'kitchen', label: 'Mutfak' },
  { value: 'bar', label: 'Bar' },
  { value: 'cashier', label: 'Kasa' },
  { value: 'custom', label: 'Özel' },
];

export const PRINTER_TYPES: readonly { value: PrinterType; label: string }[] = [
  { value: 'network', label: 'Network (TCP 9100)' },
  { value: 'usb', label: 'USB' },
  { value: 'dry_run', label: 'Dry-run (test)' },
];

export const DEFAULT_PORT = 9100;

function targetLabel(target: string): string {
  return PRINTER_TARGETS.find((t) => t.value === target && t.value !== 'custom')?.label ?? target;
}

const filled = (text: string | null | undefined): text is string => typeof text === 'string' && text.trim() !== '';

/** The label, else the target's label and " Yazıcısı". */
export function printerName(entry: Pick<PrinterEntry, 'target' | 'label'>): string {
  return filled(entry.label) ? entry.label : `${targetLabel(entry.target)} Yazıcısı`;
}

export function isNetworkType(type: string): boolean {
  return type === 'network' || type === 'tcp';
}

export function connectionText(config: PrinterConfig): string {
  if (isNetworkType(config.type)) return `Network ${config.address || '?'}:${config.port || DEFAULT_PORT}`;
  if (config.type === 'usb') return `USB ${config.vid || '?'}:${config.pid || '?'}`;
  if (config.type === 'dry_run') return 'Dry-run (test)';
  return config.type;
}

export interface PrinterForm {
  /** One of the four targets; "custom" takes its target from the label. */
  target: string;
  label: string;
  type: PrinterType;
  address: string;
  /** As typed: a number field may hand over an empty text. */
  port: number | string | null;
  vid: string;
  pid: string;
  isDefault: boolean;
}

export function newPrinterForm(listEmpty: boolean): PrinterForm {
  return { target: 'kitchen', label: '', type: 'network', address: '', port: DEFAULT_PORT, vid: '', pid: '', isDefault: listEmpty };
}

const FIXED_TARGETS = ['kitchen', 'bar', 'cashier'];

export function formOfEntry(entry: PrinterEntry): PrinterForm {
  const c = entry.config;
  const type: PrinterType = c.type === 'usb' ? 'usb' : c.type === 'dry_run' ? 'dry_run' : 'network';
  return {
    target: FIXED_TARGETS.includes(entry.target) ? entry.target : 'custom',
    label: entry.label ?? '',
    type,
    address: c.address ?? '',
    port: c.port ?? DEFAULT_PORT,
    vid: c.vid ?? '',
    pid: c.pid ?? '',
    isDefault: entry.is_default,
  };
}

function portNumber(port: PrinterForm['port']): number | null {
  if (port === null || port === '') return null;
  const n = Number(port);
  return Number.isInteger(n) ? n : null;
}

export function formValid(form: PrinterForm): boolean {
  if (form.target === 'custom' && !filled(form.label)) return false;
  if (form.type === 'network') {
    const port = portNumber(form.port);
    return filled(form.address) && port !== null && port >= 1 && port <= 65535;
  }
  if (form.type === 'usb') return filled(form.vid) && filled(form.pid);
  return true;
}

/** "Ön  Bar" → "ön_bar": Turkish lower case, every run of white space one underscore. */
export function customTarget(label: string): string {
  return lowerTr(label).replace(/\s+/g, '_');
}

export function entryOfForm(form: PrinterForm): PrinterEntry {
  const network = form.type === 'network';
  const usb = form.type === 'usb';
  return {
    target: form.target === 'custom' ? customTarget(form.label) : form.target,
    label: form.label === '' ? null : form.label,
    is_default: form.isDefault,
    config: {
      type: form.type,
      address: network ? form.address : null,
      port: network ? (portNumber(form.port) ?? DEFAULT_PORT) : DEFAULT_PORT,
      vid: usb ? form.vid : null,
      pid: usb ? form.pid : null,
    },
  };
}

/**
 * The list after accepting the form: `index` null appends, else replaces that entry. A ticked default
 * makes every other printer not the default; an edited default left unticked hands the mark to the first
 * printer of the list.
 */
export function acceptEntry(list: readonly PrinterEntry[], index: number | null, entry: PrinterEntry): PrinterEntry[] {
  const wasDefault = index !== null && list[index]?.is_default === true;
  let next = index === null ? [...list, entry] : list.map((e, i) => (i === index ? entry : e));
  const at = index ?? next.length - 1;
  if (entry.is_default) next = next.map((e, i) => ({ ...e, is_default: i === at }));
  else if (wasDefault) next = next.map((e, i) => ({ ...e, is_default: i === 0 }));
  return next;
}

/** Removes a printer; a removed default passes to the first printer left. */
export function removeEntry(list: readonly PrinterEntry[], index: number): PrinterEntry[] {
  const removed = list[index];
  const next = list.filter((_, i) => i !== index);
  if (removed?.is_default && next.length > 0) return next.map((e, i) => ({ ...e, is_default: i === 0 }));
  return next;
}

export function makeDefault(list: readonly PrinterEntry[], index: number): PrinterEntry[] {
  return list.map((e, i) => ({ ...e, is_default: i === index }));
}

function roundedAtLeast(value: unknown, min: number, fallback: number): number {
  const n = typeof value === 'string' && value.trim() === '' ? NaN : Number(value);
  if (value === null || value === undefined || !Number.isFinite(n)) return fallback;
  return Math.max(min, Math.round(n));
}

/** The three numbers of a save: poll at least 500 ms, heartbeat at least 5 s, width at least 32 columns. */
export function normaliseForSave(config: AgentConfig): AgentConfig {
  return {
    ...config,
    poll_interval_ms: roundedAtLeast(config.poll_interval_ms, 500, 2000),
    heartbeat_interval_ms: roundedAtLeast(config.heartbeat_interval_ms, 5000, 30000),
    width: roundedAtLeast(config.width, 32, 80),
  };
}

/**
 * Whether a print on this entry only goes to the log: the whole configuration in dry run, or a dry-run entry
 * (any letter case, as the agent reads it).
 */
export function printsToLogOnly(config: Pick<AgentConfig, 'dry_run'>, entry: PrinterEntry): boolean {
  return config.dry_run === true || entry.config.type.toLowerCase() === 'dry_run';
}

// Key order and an absent value against a null one do not make two configurations differ.
function canonical(value: unknown): unknown {
  if (value === undefined || value === null) return null;
  if (Array.isArray(value)) return value.map(canonical);
  if (typeof value !== 'object') return value;
  const object = value as Record<string, unknown>;
  return Object.fromEntries(
    Object.keys(object)
      .sort()
      .map((key) => [key, canonical(object[key])])
      .filter(([, member]) => member !== null),
  );
}

/**
 * Whether the configuration shown differs from the one stored (none stored: it does), as a save would write
 * it. A printer test runs on the stored one, so a changed one is saved before it is tested.
 */
export function configUnsaved(shown: AgentConfig, stored: AgentConfig | null): boolean {
  if (!stored) return true;
  return JSON.stringify(canonical(normaliseForSave(shown))) !== JSON.stringify(canonical(normaliseForSave(stored)));
}

/** The printer a configuration prints on first: its default entry, else its first, else the single printer. */
export function primaryPrinter(config: AgentConfig): PrinterConfig {
  const list = config.printers ?? [];
  return (list.find((e) => e.is_default) ?? list[0])?.config ?? config.printer;
}

/** The short text of a configured printer in the set-up summary. */
export function printerSummary(config: PrinterConfig): string {
  if (config.type === 'usb') return `USB ${config.vid || '?'}:${config.pid || '?'}`;
  if (config.type === 'dry_run') return 'Dry-run (test)';
  return `Network ${config.address || '?'}:${config.port || DEFAULT_PORT}`;
}

export interface UsbDevice {
  vid: string;
  pid: string;
  manufacturer?: string | null;
  product?: string | null;
  serial?: string | null;
}

export function usbDeviceText(d: UsbDevice): string {
  return `${d.vid}:${d.pid} ${d.product || '?'} (${d.manufacturer || '?'})`;
}

/**
 * What the page shows for a device that has no configuration stored at all (`get_config` answered null):
 * the built-in server, the kitchen target and a network printer at the usual shop address.
 */
export function defaultAgentConfig(apiBase: string): AgentConfig {
  return {
    api_base: apiBase,
    target: 'kitchen',
    printer: { type: 'network', address: '192.168.1.50', port: DEFAULT_PORT },
    printers: [],
    poll_interval_ms: 2000,
    heartbeat_interval_ms: 30000,
    charset: 'PC857',
    width: 48,
    dry_run: false,
  };
}
