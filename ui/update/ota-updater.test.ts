import { describe, expect, it, vi } from 'vitest';
import type { DownloadEvent } from '../base/bridge/plugins/updater';
import type { RecorderState } from '../base/bridge/records';
import { createOtaUpdater, type OtaPorts, type OtaUpdater } from './ota-updater';

/** The shell and core as self-update sees them: an update 0.2.0 on offer, nothing recording. */
function fakePorts(overrides: Partial<OtaPorts> = {}) {
  const ports = {
    desktop: () => true,
    isStoreBuild: vi.fn(async () => false),
    recorderState: vi.fn(async (): Promise<RecorderState> => 'idle'),
    check: vi.fn(async () => ({ version: '0.2.0' }) as { version: string } | null),
    downloadAndInstall: vi.fn(async (_onEvent: (event: DownloadEvent) => void) => {}),
    relaunch: vi.fn(async () => {}),
    ...overrides,
  };
  return ports;
}

/** A download that reports its events, recording the percentage after each. */
function downloading(events: DownloadEvent[], seen: (number | null)[], read: () => number | null) {
  return async (onEvent: (event: DownloadEvent) => void) => {
    for (const event of events) {
      onEvent(event);
      seen.push(read());
    }
  };
}

describe('installing a self-update', () => {
  it('follows the download in whole percents, installs and relaunches', async () => {
    const seen: (number | null)[] = [];
    let updater: OtaUpdater | undefined;
    const ports = fakePorts({
      downloadAndInstall: downloading(
        [
          { event: 'Started', data: { contentLength: 400 } },
          { event: 'Progress', data: { chunkLength: 100 } },
          { event: 'Progress', data: { chunkLength: 299 } },
          { event: 'Progress', data: { chunkLength: 1 } },
          { event: 'Finished' },
        ],
        seen,
        () => updater!.state.getState().progress,
      ),
    });
    updater = createOtaUpdater(ports);
    await expect(updater.install()).resolves.toBe('started');
    expect(seen).toEqual([0, 25, 99, 100, null]);
    expect(ports.relaunch).toHaveBeenCalledOnce();
    expect(updater.state.getState()).toMatchObject({ installing: true, lastError: null });
  });

  it('keeps the progress unknown throughout a download whose size is not given', async () => {
    const seen: (number | null)[] = [];
    let updater: OtaUpdater | undefined;
    const ports = fakePorts({
      downloadAndInstall: downloading(
        [{ event: 'Started', data: { contentLength: null } }, ...Array(5).fill({ event: 'Progress', data: { chunkLength: 4096 } }), { event: 'Finished' }],
        seen,
        () => updater!.state.getState().progress,
      ),
    });
    updater = createOtaUpdater(ports);
    const changes: (number | null)[] = [];
    updater.state.subscribe((state, before) => state.progress !== before.progress && changes.push(state.progress));
    await updater.install();
    expect(seen.every((progress) => progress === null)).toBe(true);
    expect(changes).toEqual([]);
  });

  it.each<{ why: string; ports: Partial<OtaPorts>; outcome: string; available: string | null }>([
    { why: 'a recording runs', ports: { recorderState: async () => 'paused' }, outcome: 'recording', available: '0.2.0' },
    { why: 'a failed recording query counts as none', ports: { recorderState: () => Promise.reject(new Error('gone')) }, outcome: 'started', available: '0.2.0' },
    { why: 'the offer went away meanwhile', ports: { check: async () => null }, outcome: 'none', available: null },
    { why: 'a store build', ports: { isStoreBuild: async () => true }, outcome: 'none', available: '0.2.0' },
  ])('answers $outcome when $why', async ({ ports: overrides, outcome, available }) => {
    const updater = createOtaUpdater(fakePorts(overrides));
    updater.state.setState({ availableVersion: '0.2.0' });
    await expect(updater.install()).resolves.toBe(outcome);
    expect(updater.state.getState().availableVersion).toBe(available);
  });

  it('refuses a second install while one runs', async () => {
    const ports = fakePorts({ downloadAndInstall: () => new Promise(() => {}) });
    const updater = createOtaUpdater(ports);
    void updater.install();
    await expect(updater.install()).resolves.toBe('busy');
  });

  it('keeps the shell\'s refusal and ends the install when the package is refused', async () => {
    const ports = fakePorts({ downloadAndInstall: () => Promise.reject(new Error('update signature mismatch: the package does not match its signature')) });
    const updater = createOtaUpdater(ports);
    await expect(updater.install()).rejects.toThrow('signature mismatch');
    expect(updater.state.getState()).toEqual({
      availableVersion: null,
      installing: false,
      progress: null,
      lastError: 'update signature mismatch: the package does not match its signature',
    });
    expect(ports.relaunch).not.toHaveBeenCalled();
  });
});

describe('checking for a self-update', () => {
  it('starts one install by itself; a later check while recording leaves the version on offer', async () => {
    const ports = fakePorts({ recorderState: vi.fn(async (): Promise<RecorderState> => 'recording') });
    const updater = createOtaUpdater(ports);
    await expect(updater.check()).resolves.toBe('0.2.0');
    await vi.waitFor(() => expect(ports.recorderState).toHaveBeenCalledOnce());
    await vi.waitFor(() => expect(updater.state.getState().installing).toBe(false));
    expect(updater.state.getState().availableVersion).toBe('0.2.0');
    expect(ports.downloadAndInstall).not.toHaveBeenCalled();
    // Deferred for the recording, the next check may start an install again.
    await updater.check();
    await vi.waitFor(() => expect(ports.recorderState).toHaveBeenCalledTimes(2));
  });

  it('does not install when asked only to look', async () => {
    const ports = fakePorts();
    await expect(createOtaUpdater(ports).check({ install: false })).resolves.toBe('0.2.0');
    expect(ports.recorderState).not.toHaveBeenCalled();
  });

  it('keeps the failure of a check and answers none', async () => {
    const updater = createOtaUpdater(fakePorts({ check: () => Promise.reject(new Error('update manifest request answered status 500')) }));
    await expect(updater.check()).resolves.toBeNull();
    expect(updater.state.getState().lastError).toBe('update manifest request answered status 500');
  });

  it('does nothing outside the desktop shell or on a store build', async () => {
    for (const overrides of [{ desktop: () => false }, { isStoreBuild: async () => true }]) {
      const ports = fakePorts(overrides);
      await expect(createOtaUpdater(ports).check()).resolves.toBeNull();
      expect(ports.check).not.toHaveBeenCalled();
    }
  });
});
