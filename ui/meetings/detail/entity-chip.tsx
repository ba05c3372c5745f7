// The meeting's person or company in its header, and the way to change it.
import { Link2, Pencil } from 'lucide-react';
import { Button } from '../../base/kit/button';
import { IconButton } from '../../base/kit/icon-button';
import { uiStrings } from '../../base/strings/ui-strings';
import type { MeetingEntity } from '../../base/api/records';
import { EntityLabel } from '../list/entity-label';

const texts = uiStrings.meetingDetail;

export function EntityChip({ entity, onOpen }: { entity: MeetingEntity | null; onOpen(): void }) {
  if (!entity) return <Button variant="text" icon={<Link2 size={16} aria-hidden="true" />} label={texts.linkEntity} onClick={onOpen} />;
  return (
    <span className="entity-chip">
      <EntityLabel entity={entity} />
      <IconButton label={texts.editAssociation} icon={<Pencil size={16} />} onClick={onOpen} />
    </span>
  );
}
