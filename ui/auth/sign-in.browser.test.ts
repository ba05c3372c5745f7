// Sign-in in the built page, in headless Chromium, against the local double of the service. The
// page runs as in the main window: a stand-in core answers its commands (the secure settings, the
// opener, the HTTP bridge) and delivers deep links the way the deep-link plug-in does.
import { describe, expect, it } from 'vitest';
import { deliverLink, expectSignedIn, openSignedIn, openSignedOut, SESSION_KEY, tokenLink, useDesktopPage } from '../base/testing/desktop-page';

const ALICE = 'alice@example.test';

const desktop = useDesktopPage(ALICE);

const openApp = () => openSignedOut(desktop());

describe('signing in', () => {
  it('completes the Google road through the deep link, keeps the session only in the secure settings and restores it after a reload', async () => {
    const page = await openApp();
    await page.getByRole('button', { name: 'כניסה עם Google' }).click();
    const signInPage = await fetch(await desktop().core.waitUntilOpened(1), { redirect: 'manual' });
    const deepLink = signInPage.headers.get('location') ?? '';
    expect(deepLink).toMatch(/^mervalo:.*[?&]code=/);
    await deliverLink(page, deepLink);
    await expectSignedIn(page);

    expect(JSON.parse(desktop().core.secureSettings.get(SESSION_KEY) ?? '{}').user?.email).toBe(ALICE);
    const pageStorage = await page.evaluate(() => JSON.stringify({ ...window.localStorage, ...window.sessionStorage }));
    expect(pageStorage).not.toContain('access_token');

    await page.reload();
    await expectSignedIn(page);
    await page.close();
  });

  it('lands on the meetings route after the e-mail sign-in on the website', async () => {
    const page = await openApp();
    await page.getByRole('button', { name: 'כניסה עם אימייל' }).click();
    expect(await desktop().core.waitUntilOpened(1)).toMatch(/\/signup\/\?desktop=1$/);
    await deliverLink(page, await tokenLink(desktop().control, ALICE));
    await expectSignedIn(page);
    await page.close();
  });

  it('asks before a token link that no sign-in here asked for, showing its account', async () => {
    const page = await openApp();
    await deliverLink(page, await tokenLink(desktop().control, ALICE));
    const dialog = page.getByRole('dialog');
    await dialog.getByText(ALICE).waitFor();
    expect(page.url()).toMatch(/\/signin$/);
    await dialog.getByRole('button', { name: 'התחברות לחשבון הזה' }).click();
    await expectSignedIn(page);
    await page.close();
  });

  it('declining an unrequested link keeps the page signed out', async () => {
    const page = await openApp();
    await deliverLink(page, await tokenLink(desktop().control, ALICE));
    await page.getByRole('dialog').getByRole('button', { name: 'ביטול' }).click();
    await page.getByRole('button', { name: 'כניסה עם Google' }).waitFor();
    expect(desktop().core.secureSettings.has(SESSION_KEY)).toBe(false);
    await page.close();
  });
});

describe('a kept session that the back end refuses', () => {
  it.each([
    { why: 'the back end lost its sessions', token: (token: string) => token },
    { why: 'the back end signs with another key now', token: (token: string) => `${token.slice(0, -6)}AAAAAA` },
  ])('leads to the sign-in screen and forgets the session, not to the offline banner: $why', async ({ token }) => {
    const kept = await desktop().control.session(ALICE);
    await desktop().control.reset({ users: [{ email: ALICE }] });
    desktop().core.secureSettings.set(SESSION_KEY, JSON.stringify({ ...kept, access_token: token(kept.access_token) }));
    const page = await desktop().served.context.newPage();
    await page.goto(desktop().served.url + '/');
    await page.getByRole('button', { name: 'כניסה עם Google' }).waitFor();
    expect(page.url()).toMatch(/\/signin$/);
    expect(desktop().core.secureSettings.has(SESSION_KEY)).toBe(false);
    await page.close();
  });
});

describe('quitting', () => {
  it('does not wait on a back end that leaves the check of the session unanswered, and keeps the sign-in', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    await desktop().control.addFault({ method: 'GET', path: '/auth/v1/user', delay_ms: 30_000 });
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('mervalo:shell-event', { detail: { event: 'mervalo://tray-quit-requested' } })),
    );
    await desktop().core.waitUntilAsked('quit_app');
    expect(JSON.parse(desktop().core.secureSettings.get(SESSION_KEY) ?? '{}').user?.email).toBe(ALICE);
    await page.close();
  });
});
