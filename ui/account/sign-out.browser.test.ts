// Signing out in the built page, in headless Chromium, against the local double of the service.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { recordingSnapshot } from '../base/testing/recording-snapshot';
import { deliverLink, expectSignedIn, openSignedIn, SESSION_KEY, tokenLink, useDesktopPage } from '../base/testing/desktop-page';

const ALICE = 'alice@example.test';

const desktop = useDesktopPage(ALICE);

async function pressSignOut(page: Page): Promise<void> {
  await page.getByRole('link', { name: 'הגדרות' }).click();
  await page.getByRole('navigation', { name: 'הגדרות' }).getByRole('button', { name: 'חשבון' }).click();
  await page.getByRole('button', { name: 'התנתקות' }).click();
}

async function expectSignedOut(page: Page): Promise<void> {
  await page.waitForURL((url) => url.pathname === '/signin');
  await page.getByRole('button', { name: 'כניסה עם Google' }).waitFor();
  expect(desktop().core.secureSettings.has(SESSION_KEY)).toBe(false);
}


const SNAPSHOT = recordingSnapshot();

describe('signing out', () => {
  it('returns to the sign-in screen and forgets the stored session', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    expect(desktop().core.secureSettings.has(SESSION_KEY)).toBe(true);
    await pressSignOut(page);
    await expectSignedOut(page);

    await page.reload();
    await page.waitForURL((url) => url.pathname === '/signin');
    await page.close();
  });

  it('forgets the session on this computer when the back end cannot take the sign-out', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    await desktop().control.addFault({ method: 'POST', path: '/auth/v1/logout', status: 503 });
    await pressSignOut(page);
    await expectSignedOut(page);

    // Coming back to the window looks for a session again, and so does the next start.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.reload();
    await page.waitForURL((url) => url.pathname === '/signin');
    await page.getByRole('button', { name: 'כניסה עם Google' }).waitFor();
    await page.close();
  });

  it('asks again before a token link that nobody asked for once the user has signed out', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    await pressSignOut(page);
    await expectSignedOut(page);
    await deliverLink(page, await tokenLink(desktop().control, ALICE));
    await page.getByRole('dialog').getByText(ALICE).waitFor();
    expect(new URL(page.url()).pathname).toBe('/signin');
    await page.close();
  });

  it('asks first while recordings still wait to be sent, and signs out when confirmed', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    desktop().core.answers.set('pending_finalizations', () => [
      {
        session_id: SNAPSHOT.session_id,
        meeting_id: '0b7d3a52-1f6e-4c8a-8f3b-5d2e9a1c7b44',
        ended_at: '2026-12-16T10:30:00Z',
        duration_seconds: 1800,
        recovered: false,
        attempt_count: 0,
        expected_chunks: [],
      },
    ]);
    await pressSignOut(page);
    const dialog = page.getByRole('dialog');
    await dialog.getByText('להתנתק לפני שההעלאה הסתיימה?').waitFor();
    await dialog.getByRole('button', { name: 'להתנתק בכל זאת' }).click();
    await expectSignedOut(page);
    await page.close();
  });

  it('refuses while a recording runs and keeps the session', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    desktop().core.answers.set('recording_snapshot', () => SNAPSHOT);
    await pressSignOut(page);
    const dialog = page.getByRole('dialog');
    await dialog.getByText('אי אפשר להתנתק בזמן תיעוד').waitFor();
    await dialog.getByRole('button', { name: 'אישור' }).click();
    await page.getByRole('button', { name: 'התנתקות' }).waitFor();
    expect(new URL(page.url()).pathname).toBe('/settings');
    expect(new URL(page.url()).searchParams.get('section')).toBe('account');
    expect(desktop().core.secureSettings.has(SESSION_KEY)).toBe(true);

    await page.goto(desktop().served.url + '/');
    await expectSignedIn(page);
    await page.close();
  });
});
