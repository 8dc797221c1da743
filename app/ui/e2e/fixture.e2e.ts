// The suite's own guard rails: the page fixture sees policy violations and page errors, and the bridge it
// talks to serves the real bundle under the real policy.
import { expect, test } from './fixtures';

test.use({ paired: false });

test('the bundle boots under the bridge policy and an unpaired device goes to onboarding', async ({ page, bridge }) => {
  const response = await page.goto(`${bridge.url}/`);
  expect(response?.headers()['content-security-policy']).toContain("script-src 'self'");
  await expect(page).toHaveURL(`${bridge.url}/onboarding`);
});

// Each runs inside the page. The test's own evaluation is exempt from the page policy; what it adds to the
// page is not. A policy refusal shows up twice: Chromium's console message and the page's violation event.
const provocations: [string, () => void, string[]][] = [
  [
    'an inline style attribute',
    () => {
      const d = document.createElement('div');
      d.innerHTML = '<b style="color:red">x</b>';
      document.body.append(d);
    },
    ['Content Security Policy', '[csp-violation] style-src-attr'],
  ],
  [
    'an inline script',
    () => {
      const s = document.createElement('script');
      s.textContent = 'document.title = "yazıldı"';
      document.body.append(s);
    },
    ['Content Security Policy', '[csp-violation] script-src-elem'],
  ],
  [
    'an uncaught error',
    () => {
      setTimeout(() => {
        throw new Error('kasıtlı hata');
      });
    },
    ['page error: Error: kasıtlı hata'],
  ],
];

for (const [what, provoke, reports] of provocations) {
  test(`the page fixture reports ${what}`, async ({ page, bridge, pageProblems }) => {
    await page.goto(`${bridge.url}/`);
    await expect(page).toHaveURL(/\/onboarding$/);
    expect(pageProblems).toEqual([]);
    await page.evaluate(provoke);
    for (const report of reports) {
      await expect.poll(() => pageProblems.filter((p) => p.includes(report)).length, report).toBe(1);
    }
    expect(pageProblems).toHaveLength(reports.length);
    pageProblems.length = 0;
  });
}
