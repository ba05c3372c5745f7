// Choosing the person or company a meeting belongs to, from the meeting's page.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { Alert } from '../../base/kit/alert';
import { Field } from '../../base/kit/field';
import { LoadingState } from '../../base/kit/loading-state';
import { Modal } from '../../base/kit/modal';
import { uiStrings } from '../../base/strings/ui-strings';
import type { MeetingEntity } from '../../base/api/records';
import { assignMeetingEntity } from './assign-entity';
import { EntityPicker } from './entity-picker';
import { useEntities } from './entity-queries';

const texts = uiStrings.meetingDetail;

export interface AssignEntityDialogProps {
  open: boolean;
  meetingId: string;
  currentEntity: MeetingEntity | null;
  onClose(): void;
  onError(message: string): void;
}

export function AssignEntityDialog({ open, meetingId, currentEntity, onClose, onError }: AssignEntityDialogProps) {
  const cache = useQueryClient();
  const entities = useEntities(open);
  const [saving, setSaving] = useState(false);
  // The entity shown when the dialog opened, which a failed change writes back.
  const openedWith = useRef(currentEntity);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) openedWith.current = currentEntity;
  wasOpen.current = open;

  const choose = async (entityId: string) => {
    if (entityId === (currentEntity?.id ?? '')) {
      onClose();
      return;
    }
    setSaving(true);
    try {
      await assignMeetingEntity(cache, { meetingId, entityId, entities: entities.data ?? [], previous: openedWith.current });
      onClose();
    } catch {
      onError(texts.associationUpdateFailed);
    } finally {
      setSaving(false);
    }
  };

  let body;
  if (entities.isPending) body = <LoadingState />;
  else {
    body = (
      <div className="assign-entity-body">
        {entities.isError && <Alert tone="error" body={texts.entitiesLoadFailed} />}
        <Field label={uiStrings.meetings.columns.entity}>
          {(id, describedBy) => (
            <EntityPicker
              id={id}
              aria-describedby={describedBy}
              entities={entities.data ?? []}
              value={currentEntity?.id ?? ''}
              onChange={(entityId) => void choose(entityId)}
              disabled={saving || entities.isError}
              clearLabel={texts.unlinkEntity}
              clearValueOnEdit={false}
              autoFocus
            />
          )}
        </Field>
      </div>
    );
  }
  return (
    <Modal
      open={open}
      title={texts.linkEntityTitle}
      onClose={() => !saving && onClose()}
      closeOnEscape={!saving}
      closeDisabled={saving}
      body={body}
    />
  );
}
