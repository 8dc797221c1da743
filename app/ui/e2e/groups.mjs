// The browser suite in groups of pages, each its own CTest entry (ui_e2e_<group>) so that CTest runs them side by
// side and each stays within its time limit on a small machine. A file belongs to the group whose pattern its
// name matches, and a file no pattern matches to the catch-all group, so a new file always runs somewhere; a file
// that two patterns match is refused (`node e2e/groups.mjs check`, CTest's ui_e2e_groups).
//
//   node e2e/groups.mjs names   the groups, one per line (CMake adds one test per group)
//   node e2e/groups.mjs check   every file with its group; fails on a file in two groups
import { readdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

/** Patterns on the file name; the order is the order of the CTest entries. */
export const GROUPS = [
  { name: 'frame', pattern: /^(frame|status|update)[.-]/ },
  { name: 'start', pattern: /^(lock-screen|onboarding)[.-]/ },
  { name: 'layout', pattern: /^layout[.-]/ },
  { name: 'counter', pattern: /^(counter|sale|kitchen)[.-]/ },
  { name: 'queue', pattern: /^(queue|personel|bedelsiz|refund)[.-]/ },
  { name: 'tables', pattern: /^(table|check-actions)[.-]/ },
  { name: 'check', pattern: /^(check-page|checkout)[.-]/ },
  { name: 'day', pattern: /^(day-page|day-summary|day-shift|shift)[.-]/ },
  { name: 'close', pattern: /^(day-cash|day-checks|cash|gider|reports?)[.-]/ },
  { name: 'settings', pattern: /^settings[.-]/ },
  { name: 'back-office', pattern: /^(stock|menu|recipe|cari)[.-]/ },
];
/** Where every file that no pattern names runs: the test host and its fixtures, shared dialogs, and new files. */
export const CATCH_ALL = 'other';

export function suiteFiles(dir = here) {
  return readdirSync(dir)
    .filter((file) => file.endsWith('.e2e.ts'))
    .sort();
}

/**
 * Each file's group, and the files that more than one pattern names.
 * @param {string[]} files
 */
export function assignGroups(files) {
  /** @type {Map<string, string>} */
  const groupOf = new Map();
  /** @type {string[]} */
  const doubled = [];
  for (const file of files) {
    const names = GROUPS.filter((g) => g.pattern.test(file)).map((g) => g.name);
    if (names.length > 1) doubled.push(`${file}: ${names.join(', ')}`);
    groupOf.set(file, names[0] ?? CATCH_ALL);
  }
  return { groupOf, doubled };
}

export function groupNames() {
  return [...GROUPS.map((g) => g.name), CATCH_ALL];
}

/**
 * The files of one group; throws when the group does not exist or a file belongs to two.
 * @param {string} group
 */
export function filesOfGroup(group, dir = here) {
  if (!groupNames().includes(group)) throw new Error(`no group "${group}" (groups: ${groupNames().join(', ')})`);
  const { groupOf, doubled } = assignGroups(suiteFiles(dir));
  if (doubled.length > 0) throw new Error(`files in more than one group:\n  ${doubled.join('\n  ')}`);
  return [...groupOf].filter(([, g]) => g === group).map(([file]) => file);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const command = process.argv[2];
  if (command === 'names') {
    console.log(groupNames().join('\n'));
  } else if (command === 'check') {
    const files = suiteFiles();
    const { groupOf, doubled } = assignGroups(files);
    for (const name of groupNames()) {
      const members = files.filter((f) => groupOf.get(f) === name);
      console.log(`${name} (${members.length}): ${members.join(' ')}`);
    }
    if (doubled.length > 0) {
      console.error(`files in more than one group:\n  ${doubled.join('\n  ')}`);
      process.exit(1);
    }
    console.log(`${files.length} files, each in exactly one group`);
  } else {
    console.error('usage: groups.mjs names | check');
    process.exit(2);
  }
}
