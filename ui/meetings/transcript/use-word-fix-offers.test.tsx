import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { meetingsApi } from '../meetings-api';
import type { WordFixCheck, WordFixRequest } from '../../base/api/records';
import { useWordFixOffers } from './use-word-fix-offers';

const FOUND: WordFixCheck = { transcript: 2, summaries: 0, remembered: false, suggest_remember: false };

/** Checks that answer only when the test says so, by the word they were asked about. */
function heldChecks() {
  const waiting = new Map<string, Array<(check: WordFixCheck) => void>>();
  vi.spyOn(meetingsApi, 'checkWordFix').mockImplementation(
    (_meetingId: string, fix: WordFixRequest) =>
      new Promise<WordFixCheck>((resolve) => waiting.set(fix.find, [...(waiting.get(fix.find) ?? []), resolve])),
  );
  return {
    answer: async (find: string, check: WordFixCheck = FOUND) => {
      await act(async () => {
        for (const resolve of waiting.get(find) ?? []) resolve(check);
        waiting.delete(find);
      });
    },
  };
}

function renderOffers() {
  const cache = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={cache}>{children}</QueryClientProvider>;
  const hook = renderHook(() => useWordFixOffers('meeting-1'), { wrapper });
  /** A saved correction; the promise settles once its checks have answered. */
  const correct = (segmentId: string, before: string, after: string) => {
    let checked!: Promise<void>;
    act(() => {
      checked = hook.result.current.offerAfterCorrection(segmentId, before, after);
    });
    return checked;
  };
  return { result: hook.result, correct };
}

afterEach(() => vi.restoreAllMocks());

describe('word-fix offers', () => {
  it('an older correction answering last never replaces the newer one', async () => {
    const checks = heldChecks();
    const { result, correct } = renderOffers();
    const older = correct('s1', 'דיברנו על התקציפ', 'דיברנו על התקציב');
    const newer = correct('s2', 'נפגש עם יוסי כהנ', 'נפגש עם יוסי כהן');
    await checks.answer('כהנ');
    await act(() => newer);
    expect(result.current.queue).toMatchObject({ segmentId: 's2', offers: [{ find: 'כהנ', replace: 'כהן' }] });
    await checks.answer('התקציפ');
    await act(() => older);
    expect(result.current.queue?.segmentId).toBe('s2');
  });

  it('starting another edit drops the checks still under way', async () => {
    const checks = heldChecks();
    const { result, correct } = renderOffers();
    const pending = correct('s1', 'דיברנו על התקציפ', 'דיברנו על התקציב');
    act(() => result.current.cancel());
    await checks.answer('התקציפ');
    await act(() => pending);
    expect(result.current.queue).toBeNull();
  });

  it('shows the kept offers one at a time', async () => {
    const checks = heldChecks();
    const { result, correct } = renderOffers();
    const pending = correct('s1', 'אמר קהן ליוסף בבוקר', 'אמר כהן ליוסי בבוקר');
    await checks.answer('קהן');
    await checks.answer('ליוסף', { ...FOUND, transcript: 0, summaries: 1 });
    await act(() => pending);
    expect(result.current.queue?.offers.map((offer) => offer.find)).toEqual(['קהן', 'ליוסף']);
    act(() => result.current.dismiss());
    expect(result.current.queue?.offers.map((offer) => offer.find)).toEqual(['ליוסף']);
    act(() => result.current.dismiss());
    expect(result.current.queue).toBeNull();
  });

  it('offers nothing when no check finds the word elsewhere', async () => {
    const checks = heldChecks();
    const { result, correct } = renderOffers();
    const pending = correct('s1', 'דיברנו על התקציפ', 'דיברנו על התקציב');
    await checks.answer('התקציפ', { ...FOUND, transcript: 0 });
    await act(() => pending);
    expect(result.current.queue).toBeNull();
  });
});
