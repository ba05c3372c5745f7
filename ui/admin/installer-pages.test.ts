import { describe, expect, it } from 'vitest';
import { INSTALLER_PAGES, type InstallerPage, installerPageView } from './installer-pages';

describe('the installer imitation', () => {
  it.each<[InstallerPage, { caption: string; next: string; nextDisabled: boolean; sidePicture: boolean }]>([
    ['welcome', { caption: 'התקנת Mervalo', next: 'הבא >', nextDisabled: false, sidePicture: true }],
    ['directory', { caption: 'התקנת Mervalo', next: 'התקנה', nextDisabled: false, sidePicture: false }],
    ['installing', { caption: 'התקנת Mervalo', next: 'הבא >', nextDisabled: true, sidePicture: false }],
    ['finish', { caption: 'התקנת Mervalo', next: 'סיום', nextDisabled: false, sidePicture: true }],
    ['upgrade', { caption: 'התקנת Mervalo', next: 'הבא >', nextDisabled: false, sidePicture: false }],
    ['uninstallConfirm', { caption: 'הסרת Mervalo', next: 'הסרה', nextDisabled: false, sidePicture: false }],
    ['uninstalling', { caption: 'הסרת Mervalo', next: 'סגירה', nextDisabled: true, sidePicture: false }],
  ])('%s', (page, expected) => {
    const view = installerPageView(page);
    expect({ caption: view.caption, next: view.nextLabel, nextDisabled: view.nextDisabled, sidePicture: view.header === null }).toEqual(expected);
  });

  it('fills the versions into the already-installed page and shows progress only while working', () => {
    expect(INSTALLER_PAGES.filter((page) => installerPageView(page).content.kind === 'progress')).toEqual(['installing', 'uninstalling']);
    const installed = installerPageView('alreadyInstalled').content;
    expect(installed.kind === 'choice' && installed.body).toContain('0.1.11');
  });
});
