// The meeting-ready e-mail choice of the user's profile: read by the processing view, switched on
// the settings page; both share this one cached answer.
import { queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { z } from 'zod';
import { request } from './request';

export const meKeys = { all: ['me'] as const };

const MeAnswer = z.looseObject({
  profile: z.looseObject({ meeting_ready_email: z.boolean().nullish() }).nullish(),
});
const PatchAnswer = z.looseObject({ meeting_ready_email: z.boolean().nullish() });

const FIVE_MINUTES_MS = 5 * 60_000;

export const meetingReadyEmailQuery = () =>
  queryOptions({
    queryKey: meKeys.all,
    queryFn: async (): Promise<boolean | null> => MeAnswer.parse(await request('/v1/me')).profile?.meeting_ready_email ?? null,
    staleTime: FIVE_MINUTES_MS,
    retry: false,
  });

export function useMeetingReadyEmail() {
  return useQuery(meetingReadyEmailQuery());
}

/** Saves the choice; the answer's value (none when absent) replaces the shared one. */
export function useSaveMeetingReadyEmail() {
  const cache = useQueryClient();
  return useMutation({
    mutationFn: async (enabled: boolean): Promise<boolean | null> =>
      PatchAnswer.parse(await request('/v1/me', { method: 'PATCH', body: { meeting_ready_email: enabled } })).meeting_ready_email ?? null,
    onSuccess: (value) => cache.setQueryData(meKeys.all, value),
  });
}
