// The user's choice to be e-mailed when a meeting is ready, as the service keeps it. The processing
// screen reads it; the settings page changes it.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { request } from '../api/request';
import { meetingKeys } from '../cache/meeting-keys';

const FRESH_MS = 5 * 60_000;

export function useMeetingReadyEmail() {
  return useQuery({
    queryKey: meetingKeys.readyEmail,
    queryFn: async () => (await request<{ profile?: { meeting_ready_email?: boolean | null } }>('/v1/me')).profile?.meeting_ready_email ?? null,
    staleTime: FRESH_MS,
    retry: false,
  });
}

export function useSetMeetingReadyEmail({ onError }: { onError?: (error: unknown) => void } = {}) {
  const cache = useQueryClient();
  return useMutation({
    mutationFn: async (enabled: boolean) =>
      (await request<{ meeting_ready_email?: boolean | null }>('/v1/me', { method: 'PATCH', body: { meeting_ready_email: enabled } })).meeting_ready_email ?? null,
    onSuccess: (value) => cache.setQueryData(meetingKeys.readyEmail, value),
    onError,
  });
}
