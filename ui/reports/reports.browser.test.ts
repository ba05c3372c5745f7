// What the built page tells the local double of the service about itself, in headless Chromium:
// the install funnel and the claim of a campaign's attribution link.
import { describe, expect, it } from 'vitest';
import { deliverLink, expectSignedIn, openSignedOut, tokenLink, useDesktopPage } from '../base/testing/desktop-page';

const ALICE = 'alice@example.test';
const AID = '3f2a9c1e-7b4d-4e8a-9f10-2c3d4e5f6a7b';

const desktop = useDesktopPage(ALICE);

const funnelSteps = async () =>
  ((await desktop().control.reports()).funnel as { body: { step: string; install_id: string } }[]).map(({ body }) => body);

async function waitForSteps(count: number) {
  await expect.poll(async () => (await funnelSteps()).length, { timeout: 15_000 }).toBeGreaterThanOrEqual(count);
}

describe('the install funnel', () => {
  it('sends the first open and the day\'s open once each for an install, not again on the next start', async () => {
    const page = await openSignedOut(desktop());
    await waitForSteps(2);
    const first = await funnelSteps();
    expect(first.map(({ step }) => step).sort()).toEqual(['app_first_open', 'app_open']);
    expect(new Set(first.map(({ install_id }) => install_id)).size).toBe(1);

    await page.reload();
    await page.getByRole('button', { name: 'כניסה עם Google' }).waitFor();
    await desktop().core.waitUntilAsked('plugin:deep-link|get_current');
    await desktop().core.settled(page);
    expect(await funnelSteps()).toHaveLength(2);
    await page.close();
  });
});

describe('attribution', () => {
  it('keeps the id of a link opened before sign-in and claims it once for the account that signs in', async () => {
    const page = await openSignedOut(desktop());
    await deliverLink(page, `mervalo://attr?aid=${AID.toUpperCase()}`);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('mervalo.meta.aid')), { timeout: 15_000 }).toBe(AID);

    await page.getByRole('button', { name: 'כניסה עם אימייל' }).click();
    await desktop().core.waitUntilOpened(1);
    await deliverLink(page, await tokenLink(desktop().control, ALICE));
    await expectSignedIn(page);

    await expect.poll(() => page.evaluate(() => localStorage.getItem('mervalo.meta.aid')), { timeout: 15_000 }).toBeNull();
    // The profile's arrival and the sign-in report both ask for the claim; one request goes out.
    await desktop().core.settled(page);
    const claims = (await desktop().control.requests()).filter(
      (logged) => (logged.body as { action?: string } | undefined)?.action === 'claim_attribution',
    );
    expect(claims.map(({ body, status }) => ({ body, status }))).toEqual([{ body: { action: 'claim_attribution', aid: AID }, status: 200 }]);

    const events = (await desktop().control.reports()).analytics as { body: { event: string; properties: Record<string, unknown> } }[];
    expect(events.map(({ body }) => body).filter(({ event }) => event === 'app_signin')).toEqual([
      {
        event: 'app_signin',
        properties: expect.objectContaining({ ok: true, flow: 'tokens', install_id: expect.any(String), aid: AID, app_version: '0.1.52' }),
      },
    ]);
    await page.close();
  });
});
