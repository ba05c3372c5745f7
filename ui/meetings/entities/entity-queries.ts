// The user's entities as the pickers read them, and the creation of a person from a picker.
import { type QueryClient, useQuery } from '@tanstack/react-query';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { Entity } from '../../base/api/records';
import { meetingKeys } from '../cache/meeting-keys';
import { entityNamed } from './entity-options';

export function useEntities(enabled = true) {
  return useQuery({ queryKey: meetingKeys.allEntities, queryFn: () => meetingsApi.listEntities(), enabled });
}

/**
 * After an entity was renamed, merged or deleted: the entities, and every meeting that shows its
 * entity's name, are read again.
 */
export function invalidateEntityChange(cache: QueryClient): void {
  for (const queryKey of [meetingKeys.allEntities, meetingKeys.entityPages, meetingKeys.lists, meetingKeys.details]) {
    void cache.invalidateQueries({ queryKey });
  }
}

/**
 * Creates a person of that name. When the name is taken meanwhile (another window, another device),
 * the existing entity of that name is the answer, so that picking it by name always succeeds.
 */
export async function createPerson(cache: QueryClient, name: string): Promise<Entity> {
  try {
    const created = await meetingsApi.createEntity({ type: 'person', name: name.trim() });
    void cache.invalidateQueries({ queryKey: meetingKeys.allEntities });
    return created;
  } catch (error) {
    if (!(error instanceof ApiError) || error.code !== 'conflict') throw error;
    const entities = await meetingsApi.listEntities();
    cache.setQueryData(meetingKeys.allEntities, entities);
    const existing = entityNamed(entities, name);
    if (!existing) throw error;
    return existing;
  }
}
