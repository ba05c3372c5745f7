// The entities page's list and an entity's meetings, keyed by the signed-in user.
import { useQuery } from '@tanstack/react-query';
import { authStore } from '../../auth';
import { meetingsApi } from '../meetings-api';
import { MEETING_LIST_LIMIT } from '../cache/meeting-cache';
import { meetingKeys } from '../cache/meeting-keys';

const UNUSED_LIST_KEPT_MS = 30 * 60_000;

export const useSignedInUserId = () => authStore((state) => state.session?.user.id ?? null);

export function useEntityList(userId: string | null) {
  return useQuery({ queryKey: meetingKeys.entities(userId ?? ''), queryFn: () => meetingsApi.listEntities(), enabled: userId !== null });
}

/** The entity's meetings, newest first; refreshed only when something invalidates them. */
export function useEntityMeetings(userId: string | null, entityId: string) {
  return useQuery({
    queryKey: meetingKeys.entityMeetings(userId ?? '', entityId),
    queryFn: () => meetingsApi.listMeetings({ entity_id: entityId, limit: MEETING_LIST_LIMIT }),
    enabled: userId !== null,
    staleTime: Infinity,
    gcTime: UNUSED_LIST_KEPT_MS,
  });
}
