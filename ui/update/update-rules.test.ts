import { describe, expect, it } from 'vitest';
import type { StoreUpdateStatus } from '../base/bridge/records';
import {
  downloadReceived,
  downloadStarted,
  type MandatoryUpdateMode,
  mandatoryUpdateMode,
  mandatoryUpdatePostponable,
  MANDATORY_POSTPONE_MS,
  postponedUntil,
  shortVersion,
  shouldShowUpdateDialog,
  storeHandlesUpdate,
  storeUpdateNeedsUser,
  UNAVAILABLE_STORE_STATUS,
} from './update-rules';

const status = (fields: Partial<StoreUpdateStatus>): StoreUpdateStatus => ({ ...UNAVAILABLE_STORE_STATUS, ...fields });
const mandatory = (phase: StoreUpdateStatus['phase'], fields: Partial<StoreUpdateStatus> = {}) => status({ phase, available: true, mandatory: true, ...fields });

describe('which path handles an update', () => {
  it.each([
    { why: 'a build no store packages', status: status({}), handles: false, needsUser: false },
    { why: 'unavailable even when marked mandatory', status: status({ available: true, mandatory: true }), handles: false, needsUser: false },
    { why: 'a mandatory update waiting for the user', status: mandatory('needs_user'), handles: true, needsUser: false },
    { why: 'the store downloading', status: status({ phase: 'downloading', available: true }), handles: true, needsUser: false },
    { why: 'installed, waiting for a restart', status: status({ phase: 'installed', available: true }), handles: true, needsUser: false },
    { why: 'an optional update waiting for a click', status: status({ phase: 'needs_user', available: true }), handles: false, needsUser: true },
    { why: 'an optional update whose install failed', status: status({ phase: 'error', available: true, reason: 'store_error' }), handles: false, needsUser: true },
    { why: 'a failed check with nothing found', status: status({ phase: 'error', reason: 'offline' }), handles: false, needsUser: false },
    { why: 'up to date', status: status({ phase: 'up_to_date' }), handles: false, needsUser: false },
  ])('$why', ({ status: given, handles, needsUser }) => {
    expect(storeHandlesUpdate(given)).toBe(handles);
    expect(storeUpdateNeedsUser(given)).toBe(needsUser);
  });
});

describe('shouldShowUpdateDialog', () => {
  it.each([
    { why: 'the policy does not ask', dialogOpen: false, inPlace: false, status: status({}), alreadyShown: true, shown: false },
    { why: 'not a store build: the policy decides alone', dialogOpen: true, inPlace: false, status: mandatory('needs_user'), alreadyShown: false, shown: true },
    { why: 'a store build whose store is idle', dialogOpen: true, inPlace: true, status: status({}), alreadyShown: false, shown: true },
    { why: 'the mandatory dialog takes over', dialogOpen: true, inPlace: true, status: mandatory('needs_user'), alreadyShown: true, shown: false },
    { why: 'the store is downloading it already', dialogOpen: true, inPlace: true, status: status({ phase: 'downloading', available: true }), alreadyShown: false, shown: false },
    { why: 'once shown it stays while the store moves on', dialogOpen: true, inPlace: true, status: status({ phase: 'downloading', available: true }), alreadyShown: true, shown: true },
  ])('$why', ({ why: _why, shown, ...input }) => {
    expect(shouldShowUpdateDialog(input)).toBe(shown);
  });
});

describe('mandatoryUpdateMode', () => {
  const now = 1_000_000;
  it.each<{ why: string; status: StoreUpdateStatus; recording?: boolean; postponedUntil?: number; mode: MandatoryUpdateMode }>([
    { why: 'every Linux build', status: status({}), mode: 'hidden' },
    { why: 'an optional update', status: status({ phase: 'needs_user', available: true }), mode: 'hidden' },
    { why: 'waiting for the user', status: mandatory('needs_user'), mode: 'required' },
    { why: 'a failed install', status: mandatory('error'), mode: 'required' },
    { why: 'installing', status: mandatory('installing'), mode: 'installing' },
    { why: 'installed', status: mandatory('installed'), mode: 'restart' },
    { why: 'the store downloading by itself', status: mandatory('downloading'), mode: 'hidden' },
    { why: 'a recording is active or stopping', status: mandatory('needs_user'), recording: true, mode: 'hidden' },
    { why: 'postponed', status: mandatory('needs_user'), postponedUntil: now + 1, mode: 'hidden' },
    { why: 'the postponement has just ended', status: mandatory('needs_user'), postponedUntil: now, mode: 'required' },
  ])('$why: $mode', ({ status: given, recording = false, postponedUntil: until = 0, mode }) => {
    expect(mandatoryUpdateMode({ status: given, recording, now, postponedUntil: until })).toBe(mode);
  });
});

describe('postponing the mandatory update', () => {
  it('puts the dialog off for half an hour from the given time', () => {
    expect(postponedUntil(5_000)).toBe(5_000 + 30 * 60_000);
    expect(MANDATORY_POSTPONE_MS).toBe(1_800_000);
    const until = postponedUntil(5_000);
    const mode = (now: number) => mandatoryUpdateMode({ status: mandatory('needs_user'), recording: false, now, postponedUntil: until });
    expect(mode(until - 1)).toBe('hidden');
    expect(mode(until)).toBe('required');
  });

  const base = { mode: 'required' as const, status: mandatory('needs_user'), userInstalling: false, longInstall: false, failed: false };
  it.each([
    { why: 'waiting for the user: not before an install was tried', input: {}, allowed: false },
    { why: 'the user install ended without installing', input: { failed: true }, allowed: true },
    { why: 'but not while the next install runs', input: { failed: true, userInstalling: true }, allowed: false },
    { why: 'an install running a minute', input: { userInstalling: true, longInstall: true }, allowed: true },
    { why: 'the store failed', input: { status: mandatory('error') }, allowed: true },
    { why: 'a restart loop', input: { status: mandatory('needs_user', { reason: 'restart_loop' }) }, allowed: true },
    { why: 'installed: restart later', input: { mode: 'restart' as const, userInstalling: true }, allowed: true },
  ])('$why', ({ input, allowed }) => {
    expect(mandatoryUpdatePostponable({ ...base, ...input })).toBe(allowed);
  });
});

it.each([
  ['1.4.0', '1.4'],
  ['1.4.2', '1.4.2'],
  ['1.0.0', '1.0'],
  ['2.10', '2.10'],
])('the mandatory dialog shows %s as %s', (version, shown) => {
  expect(shortVersion(version)).toBe(shown);
});

describe('download progress', () => {
  const percents = (start: ReturnType<typeof downloadStarted>, pieces: number[]) => {
    let progress = start;
    return pieces.map((piece) => (progress = downloadReceived(progress, piece)).percent);
  };

  it('sums the pieces into whole percents of the announced size, never above 100', () => {
    expect(downloadStarted(1000).percent).toBe(0);
    expect(percents(downloadStarted(1000), [5, 5, 490, 499, 1, 50])).toEqual([0, 1, 50, 99, 100, 100]);
  });

  it.each([null, 0])('stays unknown throughout when the size given is %s', (size) => {
    expect(downloadStarted(size).percent).toBeNull();
    expect(percents(downloadStarted(size), [100, 1000, 10_000])).toEqual([null, null, null]);
  });
});
