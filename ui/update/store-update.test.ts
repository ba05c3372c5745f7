// The store watcher with the core played at the shell's wire: every Linux build reports itself
// unavailable, but a store build's automatic install must tell the core what is running.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StoreUpdateStatus } from '../base/bridge/records';
import { type FakeShell, installFakeShell } from '../base/testing/fake-shell';
import { beginImportActivity, storeUpdateStore, storeUpdateWatcher } from './store-update';
import { UNAVAILABLE_STORE_STATUS } from './update-rules';

const ready: StoreUpdateStatus = { ...UNAVAILABLE_STORE_STATUS, phase: 'ready', available: true, silentAllowed: true, targetVersion: '1.4.0' };
const autoInstalls = (shell: FakeShell) => shell.posted.filter((message) => message.cmd === 'store_update_try_auto_install').map((message) => message.args);

describe('the store-update watcher', () => {
  let shell: FakeShell;
  let stop: () => void = () => {};
  beforeEach(() => {
    shell = installFakeShell();
    storeUpdateStore.setState({ status: UNAVAILABLE_STORE_STATUS, postponedUntil: 0 });
  });
  afterEach(() => {
    stop();
    shell.uninstall();
  });

  it('mirrors the core and stays idle on a build that no store packages', async () => {
    shell.answer('store_update_status', { ...UNAVAILABLE_STORE_STATUS, reason: 'not_packaged' });
    stop = storeUpdateWatcher();
    await vi.waitFor(() => expect(storeUpdateStore.getState().status.reason).toBe('not_packaged'));
    expect(autoInstalls(shell)).toEqual([]);
  });

  it('installs a downloaded update at once, telling the core that an import runs', async () => {
    shell.answer('store_update_status', UNAVAILABLE_STORE_STATUS);
    shell.answer('store_update_try_auto_install', 'deferred');
    stop = storeUpdateWatcher();
    storeUpdateWatcher();
    const release = beginImportActivity();
    await vi.waitFor(() => expect(shell.commands()).toContain('store_update_status'));
    // A second start while one runs does nothing.
    expect(shell.commands().filter((cmd) => cmd === 'store_update_status')).toHaveLength(1);
    shell.dispatch('mervalo://store-update', ready);
    await vi.waitFor(() => expect(autoInstalls(shell)).toEqual([{ uploading: false, importing: true }]));
    release();
    release();
    // One try at a time: the next status comes once the first try has been answered.
    await new Promise((settled) => setTimeout(settled, 10));
    shell.dispatch('mervalo://store-update', ready);
    await vi.waitFor(() => expect(autoInstalls(shell)).toEqual([{ uploading: false, importing: true }, { uploading: false, importing: false }]));
  });
});
