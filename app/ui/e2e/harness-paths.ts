import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

/** Where the harness pages appear at the bridge's origin; no route of the interface lives there. */
export const HARNESS_BASE = '/e2e-harness/';
export const HARNESS_SRC = join(here, 'harness');
export const HARNESS_DIR = join(here, '.harness-build');
