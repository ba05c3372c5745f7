// The host operating system as the page sees it, and what depends on it.

export type HostOs = 'macos' | 'windows' | 'linux' | 'other';

interface NavigatorWithHints {
  userAgentData?: { platform?: string };
  platform?: string;
  userAgent?: string;
}

export function hostOs(nav: NavigatorWithHints = globalThis.navigator ?? {}): HostOs {
  const platform = nav.userAgentData?.platform || nav.platform || '';
  const agent = nav.userAgent ?? '';
  if (/mac/i.test(platform) || /macos/i.test(platform) || agent.includes('Mac OS X')) return 'macos';
  if (/win/i.test(platform) || agent.includes('Windows')) return 'windows';
  if (/linux/i.test(platform) || /linux|x11/i.test(agent)) return 'linux';
  return 'other';
}

/** The system as the service's fields name it: they know macOS and Windows, and Linux is "other". */
export type ServiceOs = 'macos' | 'windows' | 'other';

export function serviceOs(os: HostOs = hostOs()): ServiceOs {
  return os === 'macos' || os === 'windows' ? os : 'other';
}

/** The Linux wording of a text that names another system, on a Linux host; the text itself elsewhere. */
export function onLinux<T>(text: T, linuxText: T, os: HostOs = hostOs()): T {
  return os === 'linux' ? linuxText : text;
}

/** Links that open the system's privacy settings; Linux desktops have no such panes, so none. */
export function microphonePrivacySettingsUrl(os: HostOs = hostOs()): string | null {
  if (os === 'macos') return 'x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone';
  if (os === 'linux') return null;
  return 'ms-settings:privacy-microphone';
}

export function screenCapturePrivacySettingsUrl(os: HostOs = hostOs()): string | null {
  if (os === 'macos') return 'x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture';
  if (os === 'linux') return null;
  return 'ms-settings:privacy-microphone';
}

export function isPlausibleEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(text.trim());
}
