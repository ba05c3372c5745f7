// Linking a meeting to an entity, or removing the link, with every cached copy of the meeting
// showing the new entity at once and the old one again if the service refuses.
import type { QueryClient } from '@tanstack/react-query';
import { meetingsApi } from '../meetings-api';
import type { Entity, Meeting, MeetingEntity, MeetingPage } from '../../base/api/records';
import { meetingKeys } from '../cache/meeting-keys';

/** Writes the entity into the meeting's page entry and into its row in every cached list. */
export function writeMeetingEntity(cache: QueryClient, meetingId: string, entity: MeetingEntity | null): void {
  cache.setQueryData<Meeting>(meetingKeys.detail(meetingId), (meeting) => meeting && { ...meeting, entity });
  cache.setQueriesData<MeetingPage>({ queryKey: meetingKeys.lists }, (page) => {
    if (!page?.items?.some((item) => item.id === meetingId)) return page;
    return { ...page, items: page.items.map((item) => (item.id === meetingId ? { ...item, entity } : item)) };
  });
}

export interface EntityAssignment {
  meetingId: string;
  /** The entity to link, or empty to remove the link. */
  entityId: string;
  /** The entities the choice was made from. */
  entities: readonly Entity[];
  /** The meeting's entity when the choice was offered: shown again if the change fails. */
  previous: MeetingEntity | null;
}

function entityToShow({ entityId, entities, previous }: EntityAssignment): MeetingEntity | null {
  if (entityId === '') return null;
  const listed = entities.find((entity) => entity.id === entityId);
  if (listed) return { id: listed.id, name: listed.name, type: listed.type };
  if (previous?.id === entityId) return previous;
  return { id: entityId, name: '', type: 'person' };
}

/** Sends the change; throws the service's failure after the previous entity is written back. */
export async function assignMeetingEntity(cache: QueryClient, assignment: EntityAssignment): Promise<void> {
  const { meetingId, entityId, previous } = assignment;
  // An answer already on its way would overwrite the optimistic entity with the old one.
  await Promise.all([
    cache.cancelQueries({ queryKey: meetingKeys.detail(meetingId) }),
    cache.cancelQueries({ queryKey: meetingKeys.lists }),
  ]);
  writeMeetingEntity(cache, meetingId, entityToShow(assignment));
  let updated: Meeting;
  try {
    updated = await meetingsApi.updateMeeting(meetingId, entityId === '' ? { clear_entity: true } : { entity_id: entityId });
  } catch (error) {
    writeMeetingEntity(cache, meetingId, previous);
    throw error;
  }
  writeMeetingEntity(cache, meetingId, updated.entity);
  void cache.invalidateQueries({ queryKey: meetingKeys.detail(meetingId) });
  void cache.invalidateQueries({ queryKey: meetingKeys.lists });
  void cache.invalidateQueries({ queryKey: meetingKeys.allEntities });
}
