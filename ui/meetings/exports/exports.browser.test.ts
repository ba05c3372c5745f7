// A ready meeting's player and export dialog in the built page, in headless Chromium, against the
// double of the service, with the core's playback and save commands answered by the stand-in core.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { SCREENSHOT_DIR } from '../../base/testing/browser';
import { CoreFailure, openSignedIn, useDesktopPage } from '../../base/testing/desktop-page';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);

beforeAll(async () => {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
});

async function shoot(page: Page, name: string): Promise<void> {
  await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running' || animation.effect?.getTiming().iterations === Infinity));
  for (const theme of ['light', 'dark'] as const) {
    await page.evaluate((shown) => document.documentElement.setAttribute('data-theme', shown), theme);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `exports-${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}

/** A PNG picture of one colour, as a user's logo file. */
function solidPng(width: number, height: number): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes: Buffer) => (bytes.reduce((c, byte) => crcTable[(c ^ byte) & 0xff]! ^ (c >>> 8), 0xffffffff) ^ 0xffffffff) >>> 0;
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, Buffer.from([0x0e, 0x74, 0x90]))]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}

async function openMeeting(): Promise<Page> {
  await desktop().control.seed({ meetings: [{ user: ALICE, title: 'סקירה רבעונית: Q3', duration_seconds: 1800 }] });
  const page = await openSignedIn(desktop(), ALICE);
  await page.getByRole('row', { name: /סקירה רבעונית/ }).getByRole('cell').nth(2).click();
  await page.waitForURL(/\/meetings\//);
  return page;
}

describe('the player', () => {
  it('plays the recording from the shell\'s source, and keeps the page usable without one', async () => {
    const core = desktop().core;
    core.holdsRecording(12);
    const page = await openMeeting();
    const play = page.getByRole('button', { name: 'ניגון' });
    await play.waitFor();
    await page.getByText('0:00 / 0:12').waitFor();
    await play.click();
    await page.getByRole('button', { name: 'השהיה' }).waitFor();
    await page.getByText(/^0:0[1-9] \/ 0:12$/).waitFor();
    await page.getByRole('button', { name: 'השהיה' }).click();
    await page.getByRole('button', { name: 'מהירות' }).click();
    await shoot(page, 'player-speed-menu');
    await page.getByRole('menuitemradio', { name: '1.5x' }).click();
    await shoot(page, 'player');

    core.answers.set('assemble_meeting_playback', () => {
      throw new CoreFailure('not_found');
    });
    await page.reload();
    await page.getByText('ההקלטה של הפגישה הזו לא שמורה במחשב').waitFor();
    await page.getByRole('heading', { name: 'סיכום הפגישה' }).waitFor();
    await shoot(page, 'player-missing');
    await page.close();
  });
});

describe('the export dialog', () => {
  it('saves a PDF with a newly added logo and a text file through the core, and says when the recording is not on this computer', async () => {
    const core = desktop().core;
    const saved: Array<{ name: string; text: string }> = [];
    core.answers.set('save_export_download', async ({ url, defaultFilename }) => {
      saved.push({ name: defaultFilename, text: await (await fetch(url)).text() });
      return true;
    });
    core.answers.set('stage_meeting_wav_export', () => {
      throw new CoreFailure('not_found');
    });
    const page = await openMeeting();
    await page.getByRole('button', { name: 'ייצוא' }).click();
    const dialog = page.getByRole('dialog', { name: 'ייצוא הפגישה' });
    const format = dialog.getByRole('combobox', { name: 'פורמט' });
    await format.selectOption('pdf');
    await dialog.getByText('הסיכום כמסמך מעוצב').waitFor();
    await dialog.getByRole('button', { name: 'הוספת לוגו' }).waitFor();
    await dialog.locator('input[type="file"]').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: solidPng(120, 40) });
    const logoChoice = dialog.getByRole('checkbox', { name: 'לוגו' });
    await logoChoice.waitFor();
    expect(await logoChoice.isChecked()).toBe(true);
    await shoot(page, 'dialog-pdf');
    await dialog.getByRole('button', { name: 'ייצוא' }).click();
    await page.getByRole('status').filter({ hasText: 'הקובץ נשמר' }).waitFor();
    const exportRequests = (await desktop().control.requests()).filter((request) => request.path.endsWith('/exports'));
    expect(exportRequests.map((request) => request.body)).toEqual([{ format: 'pdf', pdf_scope: 'full', include_logo: true }]);
    await page.getByRole('button', { name: 'ייצוא' }).click();

    await format.selectOption('wav');
    await dialog.getByRole('button', { name: 'ייצוא' }).click();
    await dialog.getByText('ההקלטה של הפגישה הזו לא שמורה במחשב').waitFor();
    await shoot(page, 'dialog-wav-missing');

    await format.selectOption('txt');
    // The message was about the recording: it goes with the format it was about.
    expect(await dialog.getByText('ההקלטה של הפגישה הזו לא שמורה במחשב').count()).toBe(0);
    await dialog.getByRole('button', { name: 'ייצוא' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('status').filter({ hasText: 'הקובץ נשמר' }).waitFor();
    expect(saved.map((file) => file.name.split('.').pop())).toEqual(['pdf', 'txt']);
    expect(saved[1]!.text).toContain('סקירה רבעונית');
    await page.close();
  });
});
