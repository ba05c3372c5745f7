import { describe, expect, it } from 'vitest';
import { hostOs, isPlausibleEmail, onLinux, microphonePrivacySettingsUrl, screenCapturePrivacySettingsUrl, serviceOs } from './host';

describe('hostOs', () => {
  it.each([
    [{ userAgentData: { platform: 'macOS' } }, 'macos'],
    [{ platform: 'MacIntel' }, 'macos'],
    [{ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, 'macos'],
    [{ platform: 'Win32' }, 'windows'],
    [{ userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, 'windows'],
    [{ platform: 'Linux x86_64' }, 'linux'],
    [{ userAgentData: { platform: 'Linux' }, platform: 'Win32' }, 'linux'],
    [{ userAgent: 'Mozilla/5.0 (X11; Ubuntu) AppleWebKit/605.1.15' }, 'linux'],
    [{}, 'other'],
  ])('%o is %s', (nav, os) => {
    expect(hostOs(nav)).toBe(os);
  });
});

describe('serviceOs', () => {
  it.each([
    ['macos', 'macos'],
    ['windows', 'windows'],
    ['linux', 'other'],
    ['other', 'other'],
  ] as const)('%s is sent as %s', (os, sent) => {
    expect(serviceOs(os)).toBe(sent);
  });
});

describe('privacy settings links', () => {
  it.each([
    ['macos', 'x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone', 'x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture'],
    ['windows', 'ms-settings:privacy-microphone', 'ms-settings:privacy-microphone'],
    ['other', 'ms-settings:privacy-microphone', 'ms-settings:privacy-microphone'],
    ['linux', null, null],
  ] as const)('on %s', (os, microphone, screen) => {
    expect(microphonePrivacySettingsUrl(os)).toBe(microphone);
    expect(screenCapturePrivacySettingsUrl(os)).toBe(screen);
  });
});

describe('isPlausibleEmail', () => {
  it.each([
    ['dana@example.co.il', true],
    ['  dana@example.com  ', true],
    ['dana@example.c', false],
    ['da na@example.com', false],
    ['dana@@example.com', false],
    ['dana@example', false],
    ['@example.com', false],
    ['', false],
  ])('%s', (text, plausible) => {
    expect(isPlausibleEmail(text)).toBe(plausible);
  });
});

describe('onLinux', () => {
  it.each([
    ['linux', 'B'],
    ['macos', 'A'],
    ['windows', 'A'],
    ['other', 'A'],
  ] as const)('on %s picks %s', (os, picked) => {
    expect(onLinux('A', 'B', os)).toBe(picked);
  });
});
