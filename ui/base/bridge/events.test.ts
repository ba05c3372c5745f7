import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fake-shell';
import { onMeetingEnded, onRecordingCapped, onTrayEvent, onWidgetError, reportWidgetError, requestOpenProcessing } from './events';

describe('event wrappers', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell('widget');
  });
  afterEach(() => shell.uninstall());

  it('hand a payload to the listener until it is removed', async () => {
    const seen = vi.fn();
    const stop = await onWidgetError(seen);
    shell.dispatch('mervalo://widget-error', { message: 'boom' });
    shell.dispatch('mervalo://widget-discard-requested', { elapsedSeconds: 1, wasPaused: false });
    stop();
    shell.dispatch('mervalo://widget-error', { message: 'again' });
    expect(seen.mock.calls).toEqual([[{ message: 'boom' }]]);
  });

  it('call signal listeners without a payload', async () => {
    const ended = vi.fn();
    const quit = vi.fn();
    await onMeetingEnded(ended);
    await onTrayEvent('quit-requested', quit);
    shell.dispatch('mervalo://meeting-ended');
    shell.dispatch('mervalo://tray-quit-requested');
    expect(ended).toHaveBeenCalledWith();
    expect(quit).toHaveBeenCalledTimes(1);
  });

  it('drop a payload of the wrong shape', async () => {
    const seen = vi.fn();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await onRecordingCapped(seen);
    shell.dispatch('mervalo://recording-capped', { reason: 7 });
    expect(seen).not.toHaveBeenCalled();
    warn.mockRestore();
  });

  it('broadcast through the shell event plug-in', async () => {
    await reportWidgetError({ message: 'boom' });
    await requestOpenProcessing('m-1');
    expect(shell.posted).toEqual([
      { cmd: 'plugin:event|emit', args: { event: 'mervalo://widget-error', payload: { message: 'boom' } } },
      { cmd: 'plugin:event|emit', args: { event: 'mervalo://recording-stopped', payload: { meetingId: 'm-1' } } },
    ]);
  });
});

describe('outside the desktop', () => {
  it('listening rejects', async () => {
    await expect(onMeetingEnded(() => {})).rejects.toBeInstanceOf(TypeError);
  });
});
