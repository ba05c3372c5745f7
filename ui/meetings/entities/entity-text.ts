// How entities read on their screens.
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { EntityType } from '../../base/api/records';

export function meetingCountText(count: number): string {
  if (count === 0) return uiStrings.entities.meetingCountNone;
  if (count === 1) return uiStrings.entities.meetingCountOne;
  return formatText(uiStrings.entities.meetingCount, { count });
}

export const entityTypeText = (type: EntityType) => (type === 'company' ? uiStrings.common.company : uiStrings.common.person);

/** The service keeps an entity's name to this many characters. */
export const ENTITY_NAME_MAX_LENGTH = 160;

export const entityRoute = (id: string) => `/entities/${encodeURIComponent(id)}`;
