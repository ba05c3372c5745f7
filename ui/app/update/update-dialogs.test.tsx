// The two update dialogs, with the core played at the shell's wire.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ManualUpdatePolicy } from '../../base/api/records';
import type { StoreUpdateStatus } from '../../base/bridge/records';
import { uiStrings } from '../../base/strings/ui-strings';
import { type FakeShell, installFakeShell } from '../../base/testing/fake-shell';
import { MandatoryUpdateDialog } from './mandatory-update-dialog';
import { applyStoreUpdateStatus, storeUpdateStore } from '../../update/store-update';
import { UpdateAvailableDialog } from './update-available-dialog';
import { UNAVAILABLE_STORE_STATUS } from '../../update/update-rules';

const texts = uiStrings.update;
const policy: ManualUpdatePolicy = { update_available: true, target_version: '0.2.0', title: '', body: '', download_url: 'https://mervalo.co.il/download' };

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  storeUpdateStore.setState({ status: UNAVAILABLE_STORE_STATUS, postponedUntil: 0 });
});
afterEach(() => shell.uninstall());

describe('UpdateAvailableDialog', () => {
  it('opens the download and closes; stays on the old version on request', async () => {
    const onDismiss = vi.fn();
    render(<UpdateAvailableDialog open policy={policy} inPlace={false} recording={false} onDismiss={onDismiss} />);
    expect(screen.getByRole('heading', { name: texts.availableTitle })).toBeTruthy();
    expect(screen.getByText(texts.availableBody)).toBeTruthy();
    expect(screen.getByText('0.2.0').getAttribute('dir')).toBe('ltr');
    fireEvent.click(screen.getByRole('button', { name: texts.download }));
    await waitFor(() => expect(onDismiss).toHaveBeenCalledOnce());
    expect(shell.posted.find((message) => message.cmd === 'plugin:opener|open_url')?.args).toEqual({ url: policy.download_url });
    fireEvent.click(screen.getByRole('button', { name: texts.stayOnOld }));
    expect(onDismiss).toHaveBeenCalledTimes(2);
  });

  it('installs nothing while a recording is in progress', () => {
    render(<UpdateAvailableDialog open policy={{ ...policy, title: 'מרוולו 0.2', body: 'שורה\nשורה' }} inPlace={false} recording onDismiss={() => {}} />);
    expect(screen.getByRole('heading', { name: 'מרוולו 0.2' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe(uiStrings.settings.about.updateAfterRecording);
    expect(screen.getByRole('button', { name: texts.download }).hasAttribute('disabled')).toBe(true);
  });
});

describe('MandatoryUpdateDialog', () => {
  const mandatory = (fields: Partial<StoreUpdateStatus>) => ({ ...UNAVAILABLE_STORE_STATUS, available: true, mandatory: true, targetVersion: '1.4.0', ...fields });

  it('is never shown while the store reports this build unavailable', () => {
    render(<MandatoryUpdateDialog />);
    act(() => applyStoreUpdateStatus({ ...UNAVAILABLE_STORE_STATUS, reason: 'not_packaged' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('can be put off only after an install ended without installing, and then hides for half an hour', async () => {
    shell.answer('install_store_update', 'canceled');
    render(<MandatoryUpdateDialog />);
    act(() => applyStoreUpdateStatus(mandatory({ phase: 'needs_user', reason: 'silent_not_allowed' })));
    expect(screen.getByRole('heading', { name: texts.requiredTitle })).toBeTruthy();
    expect(screen.getByText('1.4')).toBeTruthy();
    expect(screen.queryByRole('button', { name: texts.requiredLater })).toBeNull();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: texts.installNow }));
    await screen.findByText(texts.storeCanceled);
    const before = Date.now();
    fireEvent.click(screen.getByRole('button', { name: texts.requiredLater }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(storeUpdateStore.getState().postponedUntil).toBeGreaterThanOrEqual(before + 30 * 60_000);
  });

  it('offers the restart once installed, and quits on it', () => {
    render(<MandatoryUpdateDialog />);
    act(() => applyStoreUpdateStatus(mandatory({ phase: 'installed' })));
    expect(screen.getByText(texts.requiredRestartBody)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: texts.requiredRestartButton }));
    expect(shell.commands()).toContain('quit_app');
  });
});
