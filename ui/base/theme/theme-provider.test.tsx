import { act, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fake-shell';
import { THEME_STORAGE_KEY } from './theme';
import { ThemeProvider, useTheme } from './theme-provider';

function Look() {
  const { themeState, isDark } = useTheme();
  return <p>{`${themeState.preference}/${themeState.resolved}/${isDark}`}</p>;
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('ThemeProvider', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it('keeps following other windows after a strict-mode remount, and stops when unmounted', async () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'light');
    shell.answer('get_setting', 'dark');
    const { unmount } = render(
      <StrictMode>
        <ThemeProvider>
          <Look />
        </ThemeProvider>
      </StrictMode>,
    );
    await settle();
    expect(screen.getByText('dark/dark/true')).toBeTruthy();

    shell.dispatch('mervalo://theme-changed', { preference: 'system', resolved: 'light' });
    await settle();
    expect(screen.getByText('system/light/false')).toBeTruthy();

    unmount();
    await settle();
    shell.dispatch('mervalo://theme-changed', { preference: 'dark', resolved: 'dark' });
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});
