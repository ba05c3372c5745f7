// Adding a person or a company from the entities page.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useState } from 'react';
import { Button } from '../../base/kit/button';
import { Field } from '../../base/kit/field';
import { Modal } from '../../base/kit/modal';
import { Select } from '../../base/kit/select';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import { ApiError } from '../../base/api/api-error';
import type { EntityType } from '../../base/api/records';
import { meetingKeys } from '../cache/meeting-keys';
import { EntityNameField } from './entity-name-field';

const texts = uiStrings.entities;
const TYPE_OPTIONS = [
  { value: 'person', label: uiStrings.common.person },
  { value: 'company', label: uiStrings.common.company },
];

export function CreateEntityDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const cache = useQueryClient();
  const [type, setType] = useState<EntityType>('person');
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const formId = useId();

  useEffect(() => {
    if (open) setError(null);
  }, [open]);

  const create = async () => {
    setSaving(true);
    try {
      await meetingsApi.createEntity({ type, name: name.trim() });
      setName('');
      setError(null);
      void cache.invalidateQueries({ queryKey: meetingKeys.allEntities });
      onClose();
    } catch (failure) {
      setError(failure instanceof ApiError && failure.code === 'conflict' ? texts.nameExists : uiStrings.recording.entityCreateFailed);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open={open}
      title={texts.create}
      onClose={onClose}
      closeOnEscape={!saving}
      closeDisabled={saving}
      body={
        <form
          id={formId}
          className="entity-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (name.trim() !== '') void create();
          }}
        >
          <Field label={texts.type}>
            {(id, describedBy) => (
              <Select id={id} aria-describedby={describedBy} value={type} options={TYPE_OPTIONS} onChange={(event) => setType(event.target.value as EntityType)} />
            )}
          </Field>
          <EntityNameField value={name} onChange={setName} error={error} />
        </form>
      }
      footer={
        <>
          <Button type="submit" form={formId} label={uiStrings.common.create} loading={saving} disabled={name.trim() === ''} />
          <Button variant="secondary" label={uiStrings.common.cancel} disabled={saving} onClick={onClose} />
        </>
      }
    />
  );
}
