// Merging a duplicate into another entity of the same type: its meetings move over and it goes.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { Button } from '../../base/kit/button';
import { DialogText } from '../../base/kit/dialog-text';
import { Field } from '../../base/kit/field';
import { Modal } from '../../base/kit/modal';
import { Select } from '../../base/kit/select';
import type { ShowToast } from '../../base/kit/toast';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import { meetingsApi } from '../meetings-api';
import type { Entity } from '../../base/api/records';
import { invalidateEntityChange } from './entity-queries';

const texts = uiStrings.entities;

/** The entities `source` may be merged into: the others of its type. */
export const mergeTargetsOf = (source: Entity, entities: readonly Entity[]) =>
  entities.filter((entity) => entity.id !== source.id && entity.type === source.type);

export interface MergeEntitiesDialogProps {
  source: Entity | null;
  entities: readonly Entity[];
  onClose(): void;
  showToast: ShowToast;
}

export function MergeEntitiesDialog({ source, entities, onClose, showToast }: MergeEntitiesDialogProps) {
  const cache = useQueryClient();
  const [targetId, setTargetId] = useState('');
  const [merging, setMerging] = useState(false);
  const targets = source ? mergeTargetsOf(source, entities) : [];
  const target = targets.find((entity) => entity.id === targetId);

  useEffect(() => setTargetId(''), [source]);

  const merge = async () => {
    if (!source || !target) return;
    setMerging(true);
    try {
      await meetingsApi.mergeEntities({ source_id: source.id, target_id: target.id });
      setTargetId('');
      showToast(uiStrings.common.saved, 'success');
      invalidateEntityChange(cache);
      onClose();
    } catch {
      // The dialog stays open with the choice made, to be tried again.
    } finally {
      setMerging(false);
    }
  };

  return (
    <Modal
      open={source !== null}
      title={texts.mergeTitle}
      onClose={onClose}
      closeOnEscape={!merging}
      closeDisabled={merging}
      body={
        <div className="entity-form">
          <DialogText text={formatText(texts.mergeBody, { source: source?.name ?? '', target: target?.name ?? '…' })} />
          <Field label={texts.mergeTarget}>
            {(id, describedBy) => (
              <Select
                id={id}
                aria-describedby={describedBy}
                value={targetId}
                options={[{ value: '', label: uiStrings.common.none }, ...targets.map((entity) => ({ value: entity.id, label: entity.name }))]}
                disabled={merging}
                onChange={(event) => setTargetId(event.target.value)}
              />
            )}
          </Field>
        </div>
      }
      footer={
        <>
          <Button label={texts.merge} loading={merging} disabled={!target} onClick={() => void merge()} />
          <Button variant="secondary" label={uiStrings.common.cancel} disabled={merging} onClick={onClose} />
        </>
      }
    />
  );
}
