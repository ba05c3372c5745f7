import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { meetingsApi } from '../meetings-api';
import { APPLIED_LINE_MS, WordFixOffer } from './word-fix-offer';
import type { WordFixOfferData } from './word-fix-offers';

const offerOf = (fields: Partial<WordFixOfferData>): WordFixOfferData => ({
  find: 'קהן',
  replace: 'כהן',
  transcript: 0,
  summaries: 0,
  remembered: false,
  suggest_remember: false,
  ...fields,
});

function renderOffer(offer: WordFixOfferData) {
  const onApplied = vi.fn();
  const onClose = vi.fn();
  render(
    <QueryClientProvider client={new QueryClient()}>
      <WordFixOffer meetingId="m1" offer={offer} onApplied={onApplied} onClose={onClose} />
    </QueryClientProvider>,
  );
  return { onApplied, onClose };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('WordFixOffer', () => {
  it.each([
    {
      why: 'nothing else to fix here: only remembering is offered',
      offer: offerOf({ suggest_remember: true }),
      button: 'כן, לתקן גם בהמשך',
      sent: { find: 'קהן', replace: 'כהן', remember: true, scope: 'remember' },
    },
    {
      why: 'the service suggests remembering: the box starts ticked',
      offer: offerOf({ transcript: 3, suggest_remember: true }),
      button: 'תיקון בכל הפגישה',
      sent: { find: 'קהן', replace: 'כהן', remember: true, scope: 'meeting' },
    },
    {
      why: 'a fix for this meeting only',
      offer: offerOf({ summaries: 2 }),
      button: 'תיקון בכל הפגישה',
      sent: { find: 'קהן', replace: 'כהן', remember: false, scope: 'meeting' },
    },
  ])('$why', async ({ offer, button, sent }) => {
    vi.spyOn(meetingsApi, 'applyWordFix').mockResolvedValue({ transcript: 0, summaries: 0, remembered: true });
    renderOffer(offer);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: button })));
    expect(meetingsApi.applyWordFix).toHaveBeenCalledWith('m1', sent);
  });

  it('a ticked box can be cleared before applying', async () => {
    vi.spyOn(meetingsApi, 'applyWordFix').mockResolvedValue({ transcript: 3, summaries: 0, remembered: false });
    renderOffer(offerOf({ transcript: 3, remembered: true }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'לזכור לפגישות הבאות' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'תיקון בכל הפגישה' })));
    expect(meetingsApi.applyWordFix).toHaveBeenCalledWith('m1', expect.objectContaining({ remember: false }));
  });

  it('reports the fix, then closes itself after a while', async () => {
    vi.useFakeTimers();
    vi.spyOn(meetingsApi, 'applyWordFix').mockResolvedValue({ transcript: 3, summaries: 1, remembered: true });
    const { onApplied, onClose } = renderOffer(offerOf({ transcript: 3, summaries: 1 }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'תיקון בכל הפגישה' })));
    // The cache hands the answer over on its next turn.
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole('status').textContent).toBe('תוקן ב-4 מקומות, ויתוקן גם בפגישות הבאות');
    expect(onApplied).toHaveBeenCalledOnce();
    act(() => vi.advanceTimersByTime(APPLIED_LINE_MS - 1));
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('a failed fix says so and keeps the offer', async () => {
    vi.spyOn(meetingsApi, 'applyWordFix').mockRejectedValue(new Error('offline'));
    const { onApplied } = renderOffer(offerOf({ transcript: 1 }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'תיקון בכל הפגישה' })));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'לא הצלחנו לתקן. נסו שוב.');
    expect(onApplied).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'תיקון בכל הפגישה' })).toBeTruthy();
  });
});
