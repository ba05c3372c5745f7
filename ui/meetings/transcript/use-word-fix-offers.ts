// The offers that follow a correction of the transcript, one segment's queue at a time. Every
// correction and every new edit moves a generation counter on, so the checks of an older
// correction, still on their way, can never put up an offer once the user has moved on.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';
import { meetingsApi } from '../meetings-api';
import type { MeetingOutputs, Transcript } from '../../base/api/records';
import { meetingKeys } from '../cache/meeting-keys';
import { wordFixCandidates } from './word-fix-candidates';
import { checkedOffers, otherMeetingTexts, type WordFixOfferData } from './word-fix-offers';

export interface OfferQueue {
  segmentId: string;
  /** The first is shown; closing it shows the next. */
  offers: WordFixOfferData[];
}

export interface WordFixOffers {
  queue: OfferQueue | null;
  /** Looks for offers after a saved correction of the segment. */
  offerAfterCorrection(segmentId: string, before: string, after: string): Promise<void>;
  /** Drops every offer and any check still under way: the user began another edit. */
  cancel(): void;
  /** Drops the offer on show, bringing up the next one. */
  dismiss(): void;
}

export function useWordFixOffers(meetingId: string): WordFixOffers {
  const cache = useQueryClient();
  const generation = useRef(0);
  const [queue, setQueue] = useState<OfferQueue | null>(null);

  const offerAfterCorrection = useCallback(
    async (segmentId: string, before: string, after: string) => {
      const mine = ++generation.current;
      const context = otherMeetingTexts(
        cache.getQueryData<Transcript>(meetingKeys.transcript(meetingId)),
        segmentId,
        cache.getQueryData<MeetingOutputs>(meetingKeys.outputs(meetingId)),
      );
      const candidates = wordFixCandidates(before, after, context);
      if (candidates.length === 0) return;
      const offers = await checkedOffers(candidates, (candidate) => meetingsApi.checkWordFix(meetingId, candidate));
      if (generation.current === mine && offers.length > 0) setQueue({ segmentId, offers });
    },
    [cache, meetingId],
  );

  const cancel = useCallback(() => {
    generation.current += 1;
    setQueue(null);
  }, []);

  const dismiss = useCallback(() => setQueue((shown) => (shown && shown.offers.length > 1 ? { ...shown, offers: shown.offers.slice(1) } : null)), []);

  return { queue, offerAfterCorrection, cancel, dismiss };
}
