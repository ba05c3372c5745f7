// A ready meeting's transcript and questions tabs in the built page, in headless Chromium, against
// the double of the service: a correction turned into a fix across the meeting, and a question
// whose source leads back to its segment.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { shootBothThemes } from '../base/testing/browser';
import { openSignedIn, useDesktopPage } from '../base/testing/desktop-page';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);

const shoot = (page: Page, name: string) => shootBothThemes(page, `meeting-${name}`);

/** Signs in with one ready meeting (the double's sample content) and opens its page. */
async function openReadyMeeting(): Promise<Page> {
  await desktop().control.seed({ meetings: [{ user: ALICE, title: 'סקירת תקציב', duration_seconds: 1800 }] });
  const page = await openSignedIn(desktop(), ALICE);
  await page.getByRole('row', { name: /סקירת תקציב/ }).getByRole('cell').nth(2).click();
  await page.waitForURL(/\/meetings\//);
  return page;
}

const segment = (page: Page, text: string) => page.locator('.transcript-segment').filter({ hasText: text });

async function storedSegmentTexts(): Promise<string[]> {
  const rows = await desktop().control.table('transcript_segments');
  return rows.sort((a, b) => Number(a.start_ms) - Number(b.start_ms)).map((row) => String(row.effective_text));
}

describe('the transcript tab', () => {
  it('corrects a segment, offers the same fix across the meeting and applies it', async () => {
    const page = await openReadyMeeting();
    await page.getByRole('tab', { name: 'תמלול' }).click();
    await segment(page, 'האם הוא אושר?').waitFor();
    expect(await page.locator('.transcript-segment').count()).toBe(6);
    await expect.poll(() => page.getByRole('region').or(page.locator('.transcript-speakers')).first().innerText()).toContain('אליס');
    await shoot(page, 'transcript');

    // Search: two segments hold the word, and the way through them goes round.
    const search = page.getByRole('searchbox', { name: 'חיפוש בתמלול' });
    await search.fill('התקציב');
    await page.getByText('1 מתוך 2').waitFor();
    await page.getByRole('button', { name: 'התוצאה הבאה' }).click();
    await page.getByText('2 מתוך 2').waitFor();
    await page.getByRole('button', { name: 'התוצאה הבאה' }).click();
    await page.getByText('1 מתוך 2').waitFor();
    expect(await segment(page, 'האם הוא אושר?').getAttribute('data-highlight')).toBe('current-match');
    await search.fill('פינגווין');
    await page.getByText('לא נמצאו תוצאות').waitFor();
    await page.getByRole('button', { name: 'ניקוי החיפוש' }).click();

    const askedId = await segment(page, 'האם הוא אושר?').getAttribute('data-segment-id');
    const asked = page.locator(`[data-segment-id="${askedId}"]`);
    await asked.hover();
    await asked.getByRole('button', { name: 'עריכה' }).click();
    await asked.getByRole('textbox', { name: 'עריכת הקטע' }).fill('מה לגבי התקציב? האם הוא נחתם?');
    await asked.getByRole('button', { name: 'שמירה' }).click();

    const offer = page.getByRole('group', { name: 'תיקון בכל הפגישה' });
    await offer.waitFor();
    expect(await offer.innerText()).toContain('מופיעה עוד 3 פעמים בתמלול ובסיכומים');
    expect(await offer.getByRole('checkbox', { name: 'לזכור לפגישות הבאות' }).isChecked()).toBe(false);
    await segment(page, 'האם הוא נחתם?').getByText('נערך').waitFor();
    await shoot(page, 'transcript-offer');

    await offer.getByRole('button', { name: 'תיקון בכל הפגישה' }).click();
    // The one further place in the transcript and the two in the summaries.
    await page.getByText('תוקן ב-3 מקומות').waitFor();
    await segment(page, 'התקציב נחתם חלקית').waitFor();
    expect(await storedSegmentTexts()).toContain('התקציב נחתם חלקית, נצטרך לחזור להנהלה עד יום חמישי.');
    await page.close();
  });

  it('renames a remote speaker in the transcript and in the summaries', async () => {
    const page = await openReadyMeeting();
    await page.getByRole('tab', { name: 'תמלול' }).click();
    const speakers = page.locator('.transcript-speakers');
    await speakers.getByRole('button', { name: 'שינוי שם הדובר' }).nth(1).click();
    const dialog = page.getByRole('dialog', { name: 'שינוי שם הדובר' });
    const field = dialog.getByRole('textbox', { name: 'שם הדובר' });
    await expect.poll(() => field.evaluate((input: HTMLInputElement) => input.selectionEnd! - input.selectionStart!)).toBe('דובר 2'.length);
    await field.fill('א'.repeat(81));
    expect(await field.inputValue()).toHaveLength(80);
    await dialog.getByText('80 מתוך 80').waitFor();
    await field.fill('דנה');
    await shoot(page, 'speaker-rename');
    await field.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await speakers.getByText('דנה').waitFor();
    expect(await segment(page, 'סיימנו את שלב האפיון').innerText()).toContain('דנה');

    // A narrow window keeps the speakers behind a toggle above the transcript.
    await page.setViewportSize({ width: 760, height: 900 });
    const toggle = page.getByRole('button', { name: 'דוברים' });
    await toggle.waitFor();
    expect(await speakers.isVisible()).toBe(false);
    await toggle.click();
    await speakers.waitFor();
    await shoot(page, 'transcript-narrow');
    await page.close();
  });
});

describe('the questions tab', () => {
  it('answers a suggested question, and a source opens the transcript at its segment', async () => {
    const page = await openReadyMeeting();
    await page.getByRole('tab', { name: 'שאלות' }).click();
    const suggestion = page.getByRole('button', { name: 'מה הוחלט לגבי התקציב?' });
    await suggestion.waitFor();
    expect(await page.locator('.question-suggestion').count()).toBe(3);
    await shoot(page, 'questions-intro');

    // With a question half typed, a suggestion only replaces the text.
    const box = page.getByRole('textbox', { name: 'שאלו את מרוולו על הפגישה' });
    await box.fill('טיוטה');
    await suggestion.click();
    expect(await box.inputValue()).toBe('מה הוחלט לגבי התקציב?');
    await box.fill('');
    await suggestion.click();
    const answer = page.locator('.question-answer').filter({ hasText: 'לפי התמלול' });
    await answer.waitFor();
    await page.locator('.question-user').filter({ hasText: 'מה הוחלט לגבי התקציב?' }).waitFor();
    const source = answer.getByRole('button', { name: /מקור 1/ });
    expect(await source.innerText()).toContain('0:12');
    expect(await source.getAttribute('title')).toBe('מה לגבי התקציב? האם הוא אושר?');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('שאלת המשך...');
    await shoot(page, 'questions-answer');

    await source.click();
    await expect.poll(() => page.getByRole('tab', { name: 'תמלול' }).getAttribute('aria-selected')).toBe('true');
    const focused = segment(page, 'מה לגבי התקציב? האם הוא אושר?');
    await expect.poll(() => focused.getAttribute('data-highlight')).toMatch(/focused|playing/);
    expect(await focused.isVisible()).toBe(true);
    await page.close();
  });

  it('retries a failed question with a new key, and the thread is there again after a reload', async () => {
    const page = await openReadyMeeting();
    await page.getByRole('tab', { name: 'שאלות' }).click();
    const box = page.getByRole('textbox', { name: 'שאלו את מרוולו על הפגישה' });
    await box.focus();
    await box.press('Tab');
    expect(await box.inputValue()).toBe('למשל: מה סוכם לגבי לוח הזמנים?');
    await box.fill('א'.repeat(400));
    await page.getByText('400/500').waitFor();
    await box.fill('מתי נקבעה פגישת ההמשך?');

    await desktop().control.clearRequests();
    await desktop().control.addFault({ method: 'POST', path: '/v1/meetings/*', status: 503, times: 1 });
    await box.press('Enter');
    await page.locator('.question-failed').getByText('לא הצלחנו להכין תשובה.').waitFor();
    await page.getByRole('button', { name: 'ניסיון נוסף' }).click();
    await page.locator('.question-answer').filter({ hasText: 'לפי התמלול' }).waitFor();
    expect(await page.locator('.question-user').count()).toBe(1);
    const asked = (await desktop().control.requests()).filter((request) => request.method === 'POST' && request.path.endsWith('/questions'));
    const keys = asked.map((request) => (request.body as { idempotency_key: string }).idempotency_key);
    expect(keys).toHaveLength(2);
    expect(keys[0]).not.toBe(keys[1]);

    const followUp = page.getByRole('textbox', { name: 'שאלת המשך...' });
    await followUp.fill('ומה עם התקציב?');
    await page.getByRole('button', { name: 'שליחה' }).click();
    await expect.poll(() => page.locator('.question-answer').count()).toBe(2);

    await page.reload();
    await page.getByRole('tab', { name: 'שאלות' }).click();
    await expect.poll(() => page.locator('.question-user').allInnerTexts()).toEqual([
      expect.stringContaining('מתי נקבעה פגישת ההמשך?'),
      expect.stringContaining('ומה עם התקציב?'),
    ]);
    await page.close();
  });
});
