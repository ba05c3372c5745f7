// An entity record made from a name: a person with no meetings and no notes unless `fields` say
// otherwise. The operator's dialog previews show it, and the tests use it as their entity.
import type { Entity } from '../../base/api/records';

export function sampleEntity(id: string, name: string, fields: Partial<Omit<Entity, 'id' | 'name'>> = {}): Entity {
  return {
    id,
    type: 'person',
    name,
    notes: null,
    meeting_count: 0,
    last_meeting_at: null,
    created_at: '2026-01-01T00:00:00Z',
    ...fields,
  };
}
