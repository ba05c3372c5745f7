import { render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../base/testing/fake-shell';
import { AppErrorBoundary, WidgetErrorBoundary } from './error-boundaries';
import { FIRST_SCREEN_ATTRIBUTE } from './first-screen';

function Broken({ message }: { message: string }): never {
  throw new Error(message);
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the error boundaries', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    shell.uninstall();
    vi.restoreAllMocks();
  });

  it('shows the crash card as the first screen and logs at most 1,500 characters', async () => {
    const long = 'x'.repeat(2000);
    render(
      <AppErrorBoundary>
        <Broken message={long} />
      </AppErrorBoundary>,
    );
    expect(screen.getByRole('heading', { name: 'האפליקציה נתקלה בשגיאה' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'טעינה מחדש' })).toBeTruthy();
    expect(document.documentElement.hasAttribute(FIRST_SCREEN_ATTRIBUTE)).toBe(true);
    await flush();
    const logged = shell.posted.find((m) => m.cmd === 'append_debug_log')?.args.message as string;
    expect(logged.startsWith('render_error Error: xxx')).toBe(true);
    expect(logged).toHaveLength('render_error '.length + 1500);
  });

  it('the widget reports the error, hides itself and paints nothing', async () => {
    render(
      <WidgetErrorBoundary>
        <Broken message="boom" />
      </WidgetErrorBoundary>,
    );
    expect(screen.getByRole('status', { name: 'חלון התיעוד הקטן נסגר בגלל תקלה. התיעוד ממשיך, ואפשר לשלוט בו מכאן.' })).toBeTruthy();
    await flush();
    expect(shell.posted).toEqual([
      { cmd: 'plugin:event|emit', args: { event: 'mervalo://widget-error', payload: { message: 'boom' } } },
      { cmd: 'set_widget_visible', args: { visible: false } },
    ]);
  });
});
