import { act, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../base/testing/fake-shell';
import { mountWindowView } from './bootstrap';
import { startWindowPage } from './window-start';

afterEach(() => {
  document.body.innerHTML = '';
});

function windowStarts() {
  return { main: vi.fn(async () => {}), widget: vi.fn(async () => {}), detection: vi.fn(async () => {}) };
}

describe('startWindowPage', () => {
  it.each([
    [null, 'main', null],
    ['main', 'main', null],
    ['widget', 'widget', 'widget'],
    ['detection', 'detection', 'detection'],
  ] as const)('in the window %s starts the module of the %s window', async (label, started, role) => {
    const shell = label ? installFakeShell(label) : null;
    const starts = windowStarts();
    await startWindowPage(starts);
    expect(Object.entries(starts).filter(([, start]) => start.mock.calls.length > 0).map(([name]) => name)).toEqual([started]);
    expect(document.documentElement.getAttribute('data-window-role')).toBe(role);
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    expect(document.documentElement.getAttribute('lang')).toBe('he');
    shell?.uninstall();
  });

  it('treats an unreadable window label as none', async () => {
    (globalThis as { __MERVALO_SHELL__?: unknown }).__MERVALO_SHELL__ = {};
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const starts = windowStarts();
    await startWindowPage(starts);
    expect(error).toHaveBeenCalledWith('window_label_unavailable', expect.any(TypeError));
    expect(starts.main).toHaveBeenCalledTimes(1);
    delete (globalThis as { __MERVALO_SHELL__?: unknown }).__MERVALO_SHELL__;
    error.mockRestore();
  });
});

describe('mountWindowView', () => {
  it('stops when the root element is missing', () => {
    expect(() => mountWindowView(<main>main view</main>)).toThrow('Missing #root element');
  });

  it('mounts the view under the theme and follows the focus modality', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => mountWindowView(<main>main view</main>));
    expect(screen.getByText('main view')).toBeTruthy();
    expect(document.documentElement.getAttribute('data-focus-modality')).toBe('pointer');
  });
});
