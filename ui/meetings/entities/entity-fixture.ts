// An entity record for tests, with no meetings and no notes.
import type { Entity } from '../api/records';

export const entityFixture = (id: string, name: string, type: Entity['type'] = 'person'): Entity => ({
  id,
  type,
  name,
  notes: null,
  meeting_count: 0,
  last_meeting_at: null,
  created_at: '2026-01-01T00:00:00Z',
});
