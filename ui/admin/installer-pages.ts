// The pages of the Windows installer as the preview imitates them: which frame each page has, what
// it shows and how its main button reads.
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';

const texts = uiStrings.stats.installer;

export const INSTALLER_PAGES = [
  'welcome',
  'directory',
  'installing',
  'finish',
  'alreadyInstalled',
  'upgrade',
  'downgrade',
  'uninstallConfirm',
  'uninstalling',
] as const;
export type InstallerPage = (typeof INSTALLER_PAGES)[number];

/** The sample versions and name the installer's texts are filled with. */
const SAMPLE = { name: uiStrings.brand.name, version: '0.1.11', installed: '0.1.6' };

export const installerText = (template: string) => formatText(template, SAMPLE);

export type InstallerContent =
  | { kind: 'welcome' | 'finish'; title: string; body: string }
  | { kind: 'directory' }
  | { kind: 'progress'; percent: number; log: string[] }
  | { kind: 'choice'; body: string; choices: [string, string] }
  | { kind: 'uninstall' };

export interface InstallerPageView {
  caption: string;
  /** The header band's title and subtitle; the welcome and finish pages have the side picture instead. */
  header: { title: string; subtitle: string } | null;
  content: InstallerContent;
  nextLabel: string;
  nextDisabled: boolean;
}

const upgradeHeader = { title: texts.alreadyInstalledHeader, subtitle: texts.upgradeSub };
const uninstallChoices: [string, string] = [texts.uninstallBeforeInstalling, texts.dontUninstall];

function pageParts(page: InstallerPage): Pick<InstallerPageView, 'header' | 'content'> {
  switch (page) {
    case 'welcome':
      return { header: null, content: { kind: 'welcome', title: texts.welcomeTitle, body: texts.welcomeBody } };
    case 'finish':
      return { header: null, content: { kind: 'finish', title: texts.finishTitle, body: texts.finishBody } };
    case 'directory':
      return { header: { title: texts.directoryTitle, subtitle: texts.directorySubtitle }, content: { kind: 'directory' } };
    case 'installing':
      return {
        header: { title: texts.installingTitle, subtitle: texts.installingSubtitle },
        content: { kind: 'progress', percent: 62, log: [texts.installLogExtract, texts.installLogWebview, texts.installLogShortcut] },
      };
    case 'alreadyInstalled':
      return {
        header: { title: texts.alreadyInstalledHeader, subtitle: texts.alreadyInstalledSub },
        content: { kind: 'choice', body: texts.alreadyInstalledBody, choices: [texts.addOrReinstall, texts.uninstallApp] },
      };
    case 'upgrade':
      return { header: upgradeHeader, content: { kind: 'choice', body: texts.upgradeBody, choices: uninstallChoices } };
    case 'downgrade':
      return { header: upgradeHeader, content: { kind: 'choice', body: texts.downgradeBody, choices: uninstallChoices } };
    case 'uninstallConfirm':
      return { header: { title: texts.uninstallTitle, subtitle: texts.uninstallSubtitle }, content: { kind: 'uninstall' } };
    case 'uninstalling':
      return {
        header: { title: texts.uninstallingTitle, subtitle: texts.uninstallingSubtitle },
        content: { kind: 'progress', percent: 48, log: [texts.uninstallLogDelete] },
      };
  }
}

const NEXT_LABELS: Partial<Record<InstallerPage, string>> = {
  directory: texts.install,
  finish: texts.finishButton,
  uninstallConfirm: texts.uninstall,
  uninstalling: texts.close,
};

function filled(content: InstallerContent): InstallerContent {
  switch (content.kind) {
    case 'welcome':
    case 'finish':
      return { ...content, title: installerText(content.title), body: installerText(content.body) };
    case 'choice':
      return { ...content, body: installerText(content.body), choices: [installerText(content.choices[0]), installerText(content.choices[1])] };
    case 'progress':
      return { ...content, log: content.log.map(installerText) };
    default:
      return content;
  }
}

/** A page with every text filled with the sample name and versions. */
export function installerPageView(page: InstallerPage): InstallerPageView {
  const uninstalling = page === 'uninstallConfirm' || page === 'uninstalling';
  const { header, content } = pageParts(page);
  return {
    caption: installerText(uninstalling ? texts.uninstallCaption : texts.setupCaption),
    header: header && { title: installerText(header.title), subtitle: installerText(header.subtitle) },
    content: filled(content),
    nextLabel: NEXT_LABELS[page] ?? texts.next,
    nextDisabled: page === 'installing' || page === 'uninstalling',
  };
}
