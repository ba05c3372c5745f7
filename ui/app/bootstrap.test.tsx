import { act, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../base/testing/fake-shell';
import { bootstrapPage } from './bootstrap';

const views = {
  MainApp: () => <main>main view</main>,
  WidgetApp: () => <div>widget view</div>,
};

afterEach(() => {
  document.body.innerHTML = '';
});

describe('bootstrapPage', () => {
  it('stops when the root element is missing', () => {
    expect(() => bootstrapPage(views)).toThrow('Missing #root element');
  });

  it.each([
    [null, 'main view', null],
    ['main', 'main view', null],
    ['widget', 'widget view', 'widget'],
  ])('in the window %s mounts %s', async (label, text, role) => {
    document.body.innerHTML = '<div id="root"></div>';
    const shell = label ? installFakeShell(label) : null;
    const attachCache = vi.fn();
    await act(async () => bootstrapPage({ ...views, attachCache }));
    expect(screen.getByText(text)).toBeTruthy();
    expect(attachCache).toHaveBeenCalledTimes(1);
    expect(document.documentElement.getAttribute('data-window-role')).toBe(role);
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    expect(document.documentElement.getAttribute('data-focus-modality')).toBe('pointer');
    shell?.uninstall();
  });

  it('treats an unreadable window label as none', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    (globalThis as { __MERVALO_SHELL__?: unknown }).__MERVALO_SHELL__ = {};
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => bootstrapPage(views));
    expect(error).toHaveBeenCalledWith('window_label_unavailable', expect.any(TypeError));
    expect(screen.getByText('main view')).toBeTruthy();
    delete (globalThis as { __MERVALO_SHELL__?: unknown }).__MERVALO_SHELL__;
    error.mockRestore();
  });
});
