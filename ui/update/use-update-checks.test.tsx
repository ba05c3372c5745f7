import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StoreUpdateStatus } from '../base/bridge/records';
import type { ManualUpdate } from './manual-update-policy';
import { checkOtaUpdate } from './ota-updater';
import { UNAVAILABLE_STORE_STATUS } from './update-rules';
import { useUpdateChecks, useUpdateDialogOpen } from './use-update-checks';

vi.mock('./ota-updater', () => ({ checkOtaUpdate: vi.fn(async () => null) }));
vi.mock('./store-update', () => ({ storeUpdateWatcher: () => () => {} }));

describe('the self-update check after sign-in', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.mocked(checkOtaUpdate).mockClear();
  });
  afterEach(() => vi.useRealTimers());

  it('runs 4 s after the session has loaded, and waits afresh when the user changes meanwhile', async () => {
    const { rerender } = renderHook(({ user, loading }) => useUpdateChecks(user, loading), { initialProps: { user: 'u1' as string | null, loading: true } });
    act(() => vi.advanceTimersByTime(10_000));
    expect(checkOtaUpdate).not.toHaveBeenCalled();

    rerender({ user: 'u1', loading: false });
    act(() => vi.advanceTimersByTime(3_000));
    rerender({ user: 'u2', loading: false });
    act(() => vi.advanceTimersByTime(3_999));
    expect(checkOtaUpdate).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    await vi.dynamicImportSettled();
    expect(checkOtaUpdate).toHaveBeenCalledOnce();

    rerender({ user: null, loading: false });
    act(() => vi.advanceTimersByTime(10_000));
    expect(checkOtaUpdate).toHaveBeenCalledOnce();
  });
});

describe('the update dialog on a store build', () => {
  const manual = (dialogOpen: boolean): ManualUpdate => ({ update: null, inPlace: true, dialogOpen, dismissDialog: () => {} });
  const downloading: StoreUpdateStatus = { ...UNAVAILABLE_STORE_STATUS, phase: 'downloading', available: true };

  it('stays up once shown while the store moves on, and is not reopened by it after a dismissal', () => {
    const { result, rerender } = renderHook(({ asked, status }) => useUpdateDialogOpen(manual(asked), status), {
      initialProps: { asked: true, status: UNAVAILABLE_STORE_STATUS },
    });
    expect(result.current).toBe(true);
    rerender({ asked: true, status: downloading });
    expect(result.current).toBe(true);
    rerender({ asked: false, status: downloading });
    expect(result.current).toBe(false);
    // Asked again while the store handles the update: the store's progress says enough.
    rerender({ asked: true, status: downloading });
    expect(result.current).toBe(false);
  });
});
