// The account's settings sections and account deletion in the built page, in headless Chromium,
// against the local double of the service. With MERVALO_TEST_ARTIFACTS set, each screen is kept
// there in both looks.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { colorsEased } from '../base/testing/browser';
import { openSignedIn, SESSION_KEY, useDesktopPage } from '../base/testing/desktop-page';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);
const artifacts = process.env.MERVALO_TEST_ARTIFACTS;

/**
 * Keeps the screen in both looks, in a window tall enough for the whole page, then returns it to
 * the light look and the usual size. A shown toast is dismissed first so that it hides nothing.
 */
async function keepScreens(page: Page, name: string): Promise<void> {
  if (!artifacts) return;
  const toasts = page.getByRole('button', { name: 'סגירה' });
  while ((await toasts.count()) > 0) await toasts.first().click();
  const size = page.viewportSize()!;
  await page.setViewportSize({ width: size.width, height: 1500 });
  for (const look of ['light', 'dark'] as const) {
    await page.evaluate((theme) => (document.documentElement.dataset.theme = theme), look);
    await colorsEased(page);
    await page.screenshot({ path: join(artifacts, `${name}-${look}.png`) });
  }
  await page.evaluate(() => (document.documentElement.dataset.theme = 'light'));
  await page.setViewportSize(size);
}

const toast = (page: Page, text: string) => page.getByRole('status').filter({ hasText: text }).waitFor();

/** A PNG logo drawn by the page itself. */
async function drawnLogo(page: Page): Promise<Buffer> {
  const url = await page.evaluate(() => {
    const canvas = Object.assign(document.createElement('canvas'), { width: 240, height: 80 });
    const ink = canvas.getContext('2d')!;
    ink.fillStyle = '#0a7e87';
    ink.fillRect(0, 0, 80, 80);
    ink.font = 'bold 36px sans-serif';
    ink.fillText('ACME', 96, 54);
    return canvas.toDataURL('image/png');
  });
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
}

async function callService(path: string, body: unknown): Promise<Response> {
  const { double, control } = desktop();
  const session = await control.session(ALICE);
  return fetch(`${double.url}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${session.access_token}`, apikey: double.anonKey },
    body: JSON.stringify(body),
  });
}

async function openAccountSection(page: Page): Promise<void> {
  await page.getByRole('link', { name: 'הגדרות' }).click();
  await page.getByRole('navigation', { name: 'הגדרות' }).getByRole('button', { name: 'חשבון' }).click();
}

const requestsTo = async (method: string, path: string) =>
  (await desktop().control.requests()).filter((request) => request.method === method && request.path === path);

describe('the account sections', () => {
  it('uploads the logo after the local checks and keeps the summary template and word fixes', async () => {
    const { control } = desktop();
    const { meetings } = await control.seed({ meetings: [{ user: ALICE, title: 'פגישת צוות' }] });
    expect((await callService(`/v1/meetings/${meetings[0]!.id}/word-fix`, { find: 'מרוולו', replace: 'Mervalo', remember: true })).status).toBe(200);
    const page = await openSignedIn(desktop(), ALICE);

    // The logo: a file over the service's 512 KB is refused before anything is sent.
    await page.goto(`${desktop().served.url}/settings?section=general`);
    await page.getByText('גררו את הלוגו לכאן או בחרו מהמחשב').waitFor();
    const picker = page.locator('input[type="file"][accept="image/png,image/jpeg"]');
    await picker.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(512 * 1024 + 1) });
    await toast(page, 'הקובץ גדול מדי. אפשר להעלות עד \u2066512 KB\u2069.');
    await picker.setInputFiles({ name: 'logo.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
    await toast(page, 'אפשר להעלות קובץ PNG או JPG בלבד.');
    expect(await requestsTo('PUT', '/v1/account/logo')).toEqual([]);
    await picker.setInputFiles({ name: 'LOGO.PNG', mimeType: 'image/png', buffer: await drawnLogo(page) });
    await page.getByRole('img', { name: 'הלוגו שלכם' }).waitFor();
    await toast(page, 'הלוגו נשמר');
    await keepScreens(page, 'settings-logo');

    // The template: too short inside its spaces by the service's limit, then saved as typed.
    await page.goto(`${desktop().served.url}/settings?section=summaries`);
    const field = page.getByLabel('דוגמה לסיכום');
    await page.getByText('0 מתוך 4,000 תווים').waitFor();
    await field.fill(`  ${'א'.repeat(19)}  `);
    await page.getByRole('button', { name: 'שמירת התבנית' }).click();
    await page.getByText('הדוגמה קצרה מדי. כתבו עוד כמה שורות.').waitFor();
    expect(await requestsTo('PUT', '/v1/account/summary-template')).toEqual([]);
    await keepScreens(page, 'settings-summaries-editing');

    // A file of another kind is refused locally; a text file replaces the editor's text.
    const templatePicker = page.locator('input[type="file"][accept^=".docx"]');
    await templatePicker.setInputFiles({ name: 'summary.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF') });
    await toast(page, 'אפשר לייבא קובץ Word (docx) או קובץ טקסט (txt).');
    expect(await requestsTo('POST', '/v1/account/summary-template/read-file')).toEqual([]);
    const example = ' סיכום הפגישה\nהחלטות:\n- לשלוח הצעת מחיר עד יום חמישי\nמשימות:\n- דנה: לתאם פגישת המשך ';
    await templatePicker.setInputFiles({ name: 'EXAMPLE.TXT', mimeType: 'text/plain', buffer: Buffer.from(example) });
    await expect.poll(() => field.inputValue()).toBe(example.trim());
    await field.fill(example);
    await page.getByRole('button', { name: 'שמירת התבנית' }).click();
    await page.getByText('התבנית פעילה').waitFor();
    await toast(page, 'התבנית נשמרה');
    const [saved] = await requestsTo('PUT', '/v1/account/summary-template');
    expect(saved?.body).toEqual({ text: example });

    // The remembered fix, and forgetting it.
    await page.getByText('Mervalo').waitFor();
    await keepScreens(page, 'settings-summaries');
    await page.getByRole('button', { name: 'הסרת התיקון של "מרוולו"' }).click();
    await page.getByText('עוד אין תיקוני מילים.').waitFor();
    await toast(page, 'התיקון הוסר');
    await page.close();
  }, 120_000);

  it('saves the display name and shows the account', async () => {
    const page = await openSignedIn(desktop(), ALICE);
    await openAccountSection(page);
    const name = page.getByLabel('שם לתצוגה');
    await expect.poll(() => name.inputValue()).toBe('אליס');
    const save = page.getByRole('button', { name: 'שמירה', exact: true });
    expect(await save.isDisabled()).toBe(true);
    await name.fill('   ');
    await save.click();
    await page.getByText('נא להזין שם.').waitFor();
    await name.fill(' אליס כהן ');
    await save.click();
    await toast(page, 'השם נשמר');
    await expect.poll(async () => (await desktop().control.table('profiles'))[0]?.display_name).toBe('אליס כהן');
    await page.getByText(ALICE).waitFor();
    await keepScreens(page, 'settings-account');
    await page.close();
  }, 60_000);
});

describe('account deletion', () => {
  it('deletes the account after the rate-limited code, wipes this computer, then signs out', async () => {
    const { control, core } = desktop();
    const order: string[] = [];
    let signedOutBeforeWipe: boolean | undefined;
    core.answers.set('wipe_local_data', async () => {
      signedOutBeforeWipe = (await control.requests()).some((request) => request.path === '/auth/v1/logout');
      order.push('wipe_local_data');
      return null;
    });
    core.answers.set('delete_secure_auth_setting', ({ key }) => {
      order.push('delete_secure_auth_setting');
      core.secureSettings.delete(key);
      return null;
    });
    const page = await openSignedIn(desktop(), ALICE);
    order.length = 0;
    await openAccountSection(page);
    await page.getByRole('button', { name: 'מחיקת החשבון' }).click();
    await page.waitForURL((url) => url.pathname === '/delete-account');
    await keepScreens(page, 'delete-account-explain');

    // A code was sent a moment ago: the service refuses another and names the wait.
    expect((await callService('/functions/v1/app-actions', { action: 'request_account_deletion_code' })).status).toBe(200);
    await page.getByRole('button', { name: 'שליחת קוד' }).click();
    await page.getByText('כבר שלחנו לכם קוד. אפשר להשתמש בו, או לבקש קוד חדש בעוד 60 שניות.').waitFor();
    const [refused] = await requestsTo('POST', '/functions/v1/app-actions').then((all) => all.filter((request) => request.status === 429));
    expect(refused).toBeDefined();
    const resend = page.getByRole('button', { name: /אפשר לשלוח קוד חדש בעוד/ });
    expect(await resend.isDisabled()).toBe(true);
    await page.getByText('הקוד בתוקף 15 דקות. לא הגיע? בדקו גם בספאם.').waitFor();

    // A wrong code is refused and kept; nothing local changes.
    const codeField = page.getByLabel('קוד אימות');
    await codeField.fill('000000');
    await page.getByLabel('הקלידו את המילה "מחיקה" כדי לאשר.').fill('מחיק');
    await page.getByText('הטקסט אינו תואם.').waitFor();
    const finalAction = page.getByRole('button', { name: 'מחיקת החשבון לצמיתות' });
    expect(await finalAction.isDisabled()).toBe(true);
    await page.getByLabel('הקלידו את המילה "מחיקה" כדי לאשר.').fill(' מחיקה ');
    await finalAction.click();
    await page.getByText('הקוד שגוי. בדקו אותו באימייל ונסו שוב.').waitFor();
    expect(await codeField.inputValue()).toBe('000000');
    expect(order).toEqual([]);
    await keepScreens(page, 'delete-account-code');

    // The e-mailed code, pasted with a dash and a space.
    const [mail] = await control.mail(ALICE);
    const code = String(mail?.code);
    await codeField.fill(`${code.slice(0, 3)}- ${code.slice(3)}`);
    expect(await codeField.inputValue()).toBe(code);
    await finalAction.click();

    await page.waitForURL((url) => url.pathname === '/signin');
    await page.getByRole('button', { name: 'כניסה עם Google' }).waitFor();
    expect(order[0]).toBe('wipe_local_data');
    expect(order).toContain('delete_secure_auth_setting');
    expect(signedOutBeforeWipe).toBe(false);
    expect(core.secureSettings.has(SESSION_KEY)).toBe(false);
    const [deletion] = (await requestsTo('POST', '/functions/v1/app-actions')).filter((request) => request.status === 200).slice(-1);
    expect(deletion?.body).toMatchObject({ action: 'delete_account', confirmation: 'מחיקה' });
    expect(await control.table('profiles')).toEqual([]);
    await page.close();
  }, 90_000);

  it('lands on the sign-in screen even when neither sign-out reaches the back end', async () => {
    const { control, core } = desktop();
    await control.addFault({ method: 'POST', path: '/auth/v1/logout', status: 503 });
    const page = await openSignedIn(desktop(), ALICE);
    await page.goto(`${desktop().served.url}/delete-account`);
    await page.getByRole('button', { name: 'שליחת קוד' }).click();
    await page.getByLabel('קוד אימות').waitFor();
    const [mail] = await control.mail(ALICE);
    await page.getByLabel('קוד אימות').fill(String(mail?.code));
    await page.getByLabel('הקלידו את המילה "מחיקה" כדי לאשר.').fill('מחיקה');
    await page.getByRole('button', { name: 'מחיקת החשבון לצמיתות' }).click();

    await page.waitForURL((url) => url.pathname === '/signin');
    await page.getByRole('button', { name: 'כניסה עם Google' }).waitFor();
    expect(core.asked.has('wipe_local_data')).toBe(true);
    expect(core.secureSettings.has(SESSION_KEY)).toBe(false);
    // The local sign-out that follows the refused global one never needs the back end.
    const scopes = (await requestsTo('POST', '/auth/v1/logout')).map((request) => request.query.scope);
    expect(scopes).toEqual(['global']);
    await page.close();
  }, 60_000);

  it('counts down a longer wait that the service asks for', async () => {
    const { control } = desktop();
    await control.addFault({ method: 'POST', path: '/functions/v1/app-actions', status: 429, code: 'rate_limited', retry_after: 120, times: 1 });
    const page = await openSignedIn(desktop(), ALICE);
    await page.goto(`${desktop().served.url}/delete-account`);
    await page.getByRole('button', { name: 'שליחת קוד' }).click();
    await page.getByText('כבר שלחנו לכם קוד. אפשר להשתמש בו, או לבקש קוד חדש בעוד 2 דקות.').waitFor();
    await page.getByRole('button', { name: 'אפשר לשלוח קוד חדש בעוד 2 דקות' }).waitFor();
    await page.getByText(ALICE).waitFor();
    expect(desktop().core.asked.has('wipe_local_data')).toBe(false);
    await page.close();
  }, 60_000);
});
