// Builds the harness pages from the interface's own components before any test runs, unless CTest built them
// already for every group of the suite.
import { buildHarness } from './harness-build.mjs';
import { HARNESS_DIR, HARNESS_PREBUILT } from './harness-paths';

export default async function globalSetup(): Promise<void> {
  if (!HARNESS_PREBUILT) await buildHarness(HARNESS_DIR);
}
