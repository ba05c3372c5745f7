// The processing screen's status poll: every 3 s until the meeting is ready, failed, held or gone.
import { type Query, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { shouldRetryQuery } from '../../base/api/server-data-cache';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { ProcessingStatus } from '../../base/api/records';
import { finalizeRejectionOf, rejectionStillApplies } from '../cache/finalize-rejections';
import { invalidateMeetingQueries } from '../cache/meeting-cache';
import { meetingKeys } from '../cache/meeting-keys';

const POLL_MS = 3_000;

export const isNotFound = (error: unknown) => error instanceof ApiError && error.code === 'not_found';

/** The wait before the next poll, or false when polling is over. */
export function nextPollDelay(meetingId: string, status: ProcessingStatus | undefined, error: unknown): number | false {
  if (finalizeRejectionOf(meetingId) !== null && rejectionStillApplies(status?.status, status?.error_code)) return false;
  if (isNotFound(error)) return false;
  if (status?.status === 'ready' || status?.status === 'failed') return false;
  return POLL_MS;
}

export function useProcessingStatus(meetingId: string) {
  const cache = useQueryClient();
  const query = useQuery({
    queryKey: meetingKeys.status(meetingId),
    queryFn: () => meetingsApi.meetingStatus(meetingId),
    retry: (failures, error) => !isNotFound(error) && shouldRetryQuery(failures, error),
    refetchInterval: (polled: Query<ProcessingStatus>) => nextPollDelay(meetingId, polled.state.data, polled.state.error),
  });

  // A change of status reaches every copy of the meeting; a ready one brings its outputs and transcript.
  const status = query.data?.status;
  const previous = useRef(status);
  useEffect(() => {
    if (status === undefined || status === previous.current) return;
    const hadStatus = previous.current !== undefined;
    previous.current = status;
    if (!hadStatus) return;
    void invalidateMeetingQueries(meetingId, cache);
    if (status === 'ready') {
      void cache.invalidateQueries({ queryKey: meetingKeys.outputs(meetingId) });
      void cache.invalidateQueries({ queryKey: meetingKeys.transcript(meetingId) });
    }
  }, [status, meetingId, cache]);
  return query;
}
