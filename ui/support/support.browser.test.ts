// Writing to support from the built page, in headless Chromium, against the local double of the
// service: from the sign-in screen and from the sidebar. Screenshots of both roads are kept in
// test-screenshots/ in both looks.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { shootBothThemes } from '../base/testing/browser';
import { openSignedIn, openSignedOut, useDesktopPage } from '../base/testing/desktop-page';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);

const supportMail = async () => (await desktop().control.mail()).filter((mail) => mail.kind === 'support');
const dialog = (page: Page) => page.getByRole('dialog');

describe('the support message', () => {
  it('goes from the sign-in screen with the address trimmed and in lower case, after the form caught what was missing', async () => {
    const page = await openSignedOut(desktop());
    await page.getByRole('button', { name: 'כניסה עם Google' }).locator('.google-mark svg').waitFor();
    await shootBothThemes(page, 'sign-in');

    await page.getByRole('button', { name: 'צריכים עזרה?' }).click();
    await dialog(page).getByRole('button', { name: 'שליחה' }).click();
    await dialog(page).getByText('יש להזין כתובת אימייל.').waitFor();
    await dialog(page).getByText('יש לכתוב הודעה.').waitFor();
    await shootBothThemes(page, 'support-dialog-errors');

    await dialog(page).getByLabel('האימייל שלכם').fill('  Dana@Example.COM ');
    await dialog(page).getByLabel('ההודעה').fill('  לא מצליחה להתחבר  ');
    await dialog(page).getByRole('button', { name: 'שליחה' }).click();
    await dialog(page).getByRole('heading', { name: 'ההודעה נשלחה' }).waitFor();
    await shootBothThemes(page, 'support-dialog-sent');
    expect((await supportMail()).map(({ to, body }) => ({ to, body }))).toEqual([
      { to: 'dana@example.com', body: { email: 'dana@example.com', message: 'לא מצליחה להתחבר' } },
    ]);
    await dialog(page).getByRole('button', { name: 'אישור' }).click();
    await expect.poll(() => dialog(page).count(), { timeout: 15_000 }).toBe(0);
    await page.close();
  });

  it('opens from the sidebar with the account\'s address, shows the support address when the send fails, and sends on the next try', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    // Wide enough for the sidebar to show its labels.
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.getByRole('button', { name: 'עזרה' }).waitFor();
    await shootBothThemes(page, 'sidebar-help');
    await page.getByRole('button', { name: 'עזרה' }).click();
    await expect(dialog(page).getByLabel('האימייל שלכם').inputValue()).resolves.toBe(ALICE);
    await dialog(page).getByLabel('ההודעה').fill('הסיכום לא הגיע');
    await shootBothThemes(page, 'support-dialog');

    await desktop().control.addFault({ method: 'POST', path: '/functions/v1/send-support-message', status: 503 });
    await dialog(page).getByRole('button', { name: 'שליחה' }).click();
    await dialog(page).getByRole('alert').getByText('support@mervalo.co.il').waitFor();
    await shootBothThemes(page, 'support-dialog-failed');
    expect(await supportMail()).toEqual([]);

    await desktop().control.clearFaults();
    await dialog(page).getByRole('button', { name: 'שליחה' }).click();
    await dialog(page).getByRole('heading', { name: 'ההודעה נשלחה' }).waitFor();
    expect((await supportMail()).map(({ to }) => to)).toEqual([ALICE]);
    await page.close();
  });

  it('turns into a problem report on a failed meeting\'s processing screen, sent with the meeting and its failure and no words', async () => {
    const { meetings } = await desktop().control.reset({
      users: [{ email: ALICE, display_name: 'אליס' }],
      meetings: [{ user: ALICE, title: 'פגישה שנכשלה', status: 'failed', error_code: 'transcription_failed' }],
    });
    const meetingId = meetings[0]!.id;
    const page = await openSignedIn(desktop(), ALICE);
    await page.goto(`${desktop().served.url}/processing/${meetingId}`);
    await page.getByRole('button', { name: 'שליחת פרטי התקלה' }).click();
    await dialog(page).getByText('פרטי התקלה יצורפו לפנייה').waitFor();
    await shootBothThemes(page, 'support-report');
    await dialog(page).getByRole('button', { name: 'שליחה' }).click();
    await dialog(page).getByText('קיבלנו את פרטי התקלה. נבדוק ונחזור אליכם באימייל.').waitFor();
    expect((await supportMail()).map(({ body }) => body)).toEqual([
      { email: ALICE, message: '', meeting_id: meetingId, error_code: 'transcription_failed', app_version: '0.1.52', platform: 'other' },
    ]);
    await page.close();
  });
});
