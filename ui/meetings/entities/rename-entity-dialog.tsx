// Renaming a person or a company.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useState } from 'react';
import { Button } from '../../base/kit/button';
import { Modal } from '../../base/kit/modal';
import type { ShowToast } from '../../base/kit/toast';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import type { Entity } from '../../base/api/records';
import { EntityNameField } from './entity-name-field';
import { invalidateEntityChange } from './entity-queries';

export function RenameEntityDialog({ entity, onClose, showToast }: { entity: Entity | null; onClose(): void; showToast: ShowToast }) {
  const cache = useQueryClient();
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const formId = useId();

  useEffect(() => {
    if (entity) setName(entity.name);
  }, [entity]);

  const save = async () => {
    if (!entity) return;
    setSaving(true);
    try {
      await meetingsApi.updateEntity(entity.id, { name: name.trim() });
      invalidateEntityChange(cache);
      showToast(uiStrings.common.saved, 'success');
      onClose();
    } catch {
      // The dialog stays open with the name as typed, to be tried again.
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open={entity !== null}
      title={uiStrings.common.rename}
      onClose={onClose}
      closeOnEscape={!saving}
      closeDisabled={saving}
      body={
        <form
          id={formId}
          onSubmit={(event) => {
            event.preventDefault();
            if (name.trim() !== '') void save();
          }}
        >
          <EntityNameField value={name} onChange={setName} />
        </form>
      }
      footer={
        <>
          <Button type="submit" form={formId} label={uiStrings.common.save} loading={saving} disabled={name.trim() === ''} />
          <Button variant="secondary" label={uiStrings.common.cancel} disabled={saving} onClick={onClose} />
        </>
      }
    />
  );
}
