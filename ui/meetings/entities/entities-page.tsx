// "/entities": the user's people and companies as cards, each opening its meetings, with creating,
// renaming, merging and deleting.
import { useQueryClient } from '@tanstack/react-query';
import { Building2, Plus, User } from 'lucide-react';
import { useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { ActionsMenu } from '../../base/kit/actions-menu';
import { Button } from '../../base/kit/button';
import { ConfirmDialog } from '../../base/kit/confirm-dialog';
import { EmptyState } from '../../base/kit/empty-state';
import { ErrorState } from '../../base/kit/error-state';
import { LoadingState } from '../../base/kit/loading-state';
import { PageHeader } from '../../base/kit/page-header';
import { type ShowToast, Toast, type ToastTone } from '../../base/kit/toast';
import { formatDate, formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import type { Entity } from '../../base/api/records';
import { CreateEntityDialog } from './create-entity-dialog';
import { useEntityList, useSignedInUserId } from './entity-list-queries';
import { invalidateEntityChange } from './entity-queries';
import { entityRoute, entityTypeText, meetingCountText } from './entity-text';
import { MergeEntitiesDialog } from './merge-entities-dialog';
import { RenameEntityDialog } from './rename-entity-dialog';
import './entities.css';

const texts = uiStrings.entities;

type EntityAction = { kind: 'rename' | 'merge' | 'delete'; entity: Entity };

function EntityCard({ entity, canMerge, onAction }: { entity: Entity; canMerge: boolean; onAction(action: EntityAction): void }) {
  const navigate = useNavigate();
  const Icon = entity.type === 'company' ? Building2 : User;
  return (
    <li className="entity-card card">
      <Link className="entity-card-link" to={entityRoute(entity.id)}>
        <span className="entity-card-icon" role="img" aria-label={entityTypeText(entity.type)}>
          <Icon size={20} aria-hidden="true" />
        </span>
        <span className="entity-card-text">
          <span className="entity-card-name" dir="auto">
            {entity.name}
          </span>
          <span className="entity-card-meta">
            {meetingCountText(entity.meeting_count)}
            {entity.last_meeting_at && (
              <>
                {/* Bound to what follows, so a wrapped line never ends on the dot. */}
                {' ·\u00a0'}
                <span className="entity-card-last-meeting">{`${texts.lastMeeting} ${formatDate(entity.last_meeting_at)}`}</span>
              </>
            )}
          </span>
        </span>
      </Link>
      <ActionsMenu
        items={[
          { label: uiStrings.common.open, action: () => navigate(entityRoute(entity.id)) },
          { label: uiStrings.common.rename, action: () => onAction({ kind: 'rename', entity }) },
          { label: texts.merge, action: () => onAction({ kind: 'merge', entity }), disabled: !canMerge },
          { label: uiStrings.common.delete, action: () => onAction({ kind: 'delete', entity }), destructive: true, separatorBefore: true },
        ]}
      />
    </li>
  );
}

export function EntitiesPage() {
  const cache = useQueryClient();
  const userId = useSignedInUserId();
  const list = useEntityList(userId);
  const [creating, setCreating] = useState(false);
  const [action, setAction] = useState<EntityAction | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [toast, setToast] = useState<{ message: string; tone: ToastTone } | null>(null);
  const showToast: ShowToast = (message, tone) => setToast({ message, tone });
  const entities = list.data ?? [];
  const close = () => setAction(null);

  const confirmDelete = async (entity: Entity) => {
    setDeleting(true);
    try {
      await meetingsApi.deleteEntity(entity.id);
      invalidateEntityChange(cache);
      close();
    } catch {
      // The confirmation stays open, to be tried again.
    } finally {
      setDeleting(false);
    }
  };

  const createButton = <Button icon={<Plus size={18} aria-hidden="true" />} label={texts.create} onClick={() => setCreating(true)} />;
  let content;
  if (list.isPending) content = <LoadingState />;
  else if (list.isError && !list.data) content = <ErrorState onRetry={() => void list.refetch()} />;
  else if (entities.length === 0) content = <EmptyState title={texts.emptyTitle} body={texts.emptyBody} action={createButton} framed />;
  else {
    content = (
      <ul className="entity-grid">
        {entities.map((entity) => (
          <EntityCard key={entity.id} entity={entity} canMerge={entities.length >= 2} onAction={setAction} />
        ))}
      </ul>
    );
  }

  return (
    <section className="entities-page" data-screen="entities">
      <PageHeader title={texts.title} subtitle={texts.subtitle} actions={createButton} />
      {content}
      <CreateEntityDialog open={creating} onClose={() => setCreating(false)} />
      <RenameEntityDialog entity={action?.kind === 'rename' ? action.entity : null} onClose={close} showToast={showToast} />
      <MergeEntitiesDialog source={action?.kind === 'merge' ? action.entity : null} entities={entities} onClose={close} showToast={showToast} />
      <ConfirmDialog
        open={action?.kind === 'delete'}
        title={formatText(texts.deleteTitle, { name: action?.entity.name ?? '' })}
        body={texts.deleteBody}
        confirmLabel={uiStrings.common.delete}
        destructive
        loading={deleting}
        onConfirm={() => action && void confirmDelete(action.entity)}
        onCancel={close}
      />
      {toast && <Toast message={toast.message} tone={toast.tone} onDismiss={() => setToast(null)} />}
    </section>
  );
}
