// A meeting's person or company: the type's icon and the name.
import { Building2, User } from 'lucide-react';
import type { MeetingEntity } from '../../base/api/records';

export function EntityLabel({ entity }: { entity: MeetingEntity }) {
  const Icon = entity.type === 'company' ? Building2 : User;
  return (
    <span className="entity-label">
      <Icon size={16} aria-hidden="true" />
      <span>{entity.name}</span>
    </span>
  );
}
