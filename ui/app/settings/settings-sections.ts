// The sections of the settings page, in the order of its list, and the one the address chooses.
import { uiStrings } from '../../base/strings/ui-strings';

export const SETTINGS_SECTIONS = ['general', 'summaries', 'detection', 'audio', 'account', 'privacy', 'about'] as const;
export type SettingsSection = (typeof SETTINGS_SECTIONS)[number];

export function sectionLabel(section: SettingsSection): string {
  return uiStrings.settings.sections[section];
}

/** The section named by the query parameter `section`; "general" when it is absent, none when it names no section. */
export function chosenSection(query: URLSearchParams): SettingsSection | null {
  const name = query.get('section') ?? 'general';
  return (SETTINGS_SECTIONS as readonly string[]).includes(name) ? (name as SettingsSection) : null;
}

/** The address that opens a section; other screens navigate here. */
export function settingsPath(section: SettingsSection): string {
  return `/settings?section=${section}`;
}
