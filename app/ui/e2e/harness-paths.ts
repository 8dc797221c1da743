import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export { HARNESS_BASE, HARNESS_SRC } from './harness-build.mjs';
/** The built harness pages: CTest builds them once into its own tree and names them here; a run by hand builds them at its start. */
export const HARNESS_DIR = process.env.MORVIKA_E2E_HARNESS || join(here, '.harness-build');
/** Whether the pages are already built (CTest's ui_e2e_harness). */
export const HARNESS_PREBUILT = Boolean(process.env.MORVIKA_E2E_HARNESS);
