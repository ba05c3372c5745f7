// The required name of a person or company, as the create and rename dialogs ask for it.
import type { ReactNode } from 'react';
import { Field } from '../../base/kit/field';
import { TextInput } from '../../base/kit/text-input';
import { uiStrings } from '../../base/strings/ui-strings';
import { ENTITY_NAME_MAX_LENGTH } from './entity-text';

export function EntityNameField({ value, onChange, error }: { value: string; onChange(name: string): void; error?: ReactNode }) {
  return (
    <Field label={uiStrings.entities.name} required error={error}>
      {(id, describedBy) => (
        <TextInput
          id={id}
          aria-describedby={describedBy}
          aria-required="true"
          autoFocus
          autoComplete="off"
          maxLength={ENTITY_NAME_MAX_LENGTH}
          dir={value === '' ? 'rtl' : 'auto'}
          style={{ textAlign: 'start' }}
          value={value}
          onChange={(event) => onChange(event.target.value)}
        />
      )}
    </Field>
  );
}
