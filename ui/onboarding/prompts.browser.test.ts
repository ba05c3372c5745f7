// The home screen's onboarding prompts in the built page, in headless Chromium, against the local
// double of the service, with the core's plain settings kept by the stand-in core. Screenshots are
// kept in test-screenshots/ in both looks.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { shootBothThemes } from '../base/testing/browser';
import { uiStrings } from '../base/strings/ui-strings';
import { type DesktopPage, openSignedIn, useDesktopPage } from '../base/testing/desktop-page';

const ALICE = 'alice@example.test';
const desktop = useDesktopPage(ALICE);

/** The core's plain settings, as the stand-in core of this test keeps them. */
function keepSettings(core: DesktopPage['core']): Map<string, string> {
  const settings = new Map<string, string>();
  core.answers.set('get_setting', ({ key }) => settings.get(key) ?? null);
  core.answers.set('set_setting', ({ key, value }) => void settings.set(key, value));
  return settings;
}

const dialogNamed = (page: Page, name: string) => page.getByRole('dialog', { name });

describe('onboarding prompts', () => {
  it('asks a profile without a name for one, insists on a name, and saves it once', async () => {
    const { users } = await desktop().control.reset({ users: [{ email: ALICE, display_name: null }] });
    const settings = keepSettings(desktop().core);
    const page = await openSignedIn(desktop(), ALICE);
    const prompt = dialogNamed(page, uiStrings.home.displayNameTitle);
    await prompt.waitFor();
    await prompt.getByRole('button', { name: uiStrings.home.displayNameSave }).click();
    await prompt.getByText(uiStrings.home.displayNameRequired).waitFor();
    await prompt.getByLabel(uiStrings.home.displayNameLabel).fill('  דנה כהן ');
    await shootBothThemes(page, 'display-name-prompt');
    await prompt.getByLabel(uiStrings.home.displayNameLabel).press('Enter');
    await expect.poll(() => prompt.count(), { timeout: 15_000 }).toBe(0);

    const profile = (await desktop().control.table('profiles')).find((row) => row.id === users[0]!.id);
    expect(profile?.display_name).toBe('דנה כהן');
    expect(settings.get('display_name_prompt_done')).toBe('1');
    await page.close();
  });

  it('asks a new account about e-mail updates once it has opened a ready meeting, and the settings switch shows the answer', async () => {
    const { users } = await desktop().control.reset({
      users: [{ email: ALICE, display_name: 'אליס' }],
      meetings: [{ user: ALICE, title: 'שיחת היכרות' }],
    });
    const settings = keepSettings(desktop().core);
    const page = await openSignedIn(desktop(), ALICE);
    await page.getByRole('row', { name: /שיחת היכרות/ }).getByRole('cell').nth(2).click();
    await page.waitForURL(/\/meetings\//);
    await expect.poll(() => settings.has(`marketing_summary_viewed.${users[0]!.id}`), { timeout: 15_000 }).toBe(true);

    await page.getByRole('link', { name: uiStrings.nav.home }).click();
    const prompt = dialogNamed(page, uiStrings.home.marketingTitle);
    await prompt.waitFor({ timeout: 10_000 });
    await shootBothThemes(page, 'marketing-prompt');
    await prompt.getByRole('button', { name: uiStrings.home.marketingYes }).click();
    await page.getByText(uiStrings.home.marketingSaved).waitFor();

    const consents = await desktop().control.table('marketing_consents');
    expect(consents.map(({ user_id, granted, source, consent_text }) => ({ user_id, granted, source, consent_text }))).toEqual([
      {
        user_id: users[0]!.id,
        granted: true,
        source: 'desktop_app',
        consent_text: [uiStrings.home.marketingTitle, uiStrings.home.marketingBody, uiStrings.home.marketingRemove].join(' '),
      },
    ]);

    await page.getByRole('link', { name: uiStrings.nav.settings }).click();
    const updates = page.getByRole('switch', { name: uiStrings.settings.general.marketingEmail });
    await expect.poll(() => updates.getAttribute('aria-checked'), { timeout: 15_000 }).toBe('true');
    await page.close();
  });
});
