// The summary template that shapes the ready-to-send summary: shown when one is stored, edited as
// text or imported from a file, saved and removed.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { classNames } from '../base/kit/class-names';
import { ConfirmDialog } from '../base/kit/confirm-dialog';
import { Field } from '../base/kit/field';
import { TextArea } from '../base/kit/text-area';
import type { SettingsReport } from '../base/kit/settings-report';
import { formatDate, formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { accountApi } from './account-api';
import type { SummaryTemplate } from '../base/api/records';
import { fileBase64, TEMPLATE_PICKER_ACCEPT, templateFileRefusal } from './account-files';
import { accountKeys, summaryTemplateQuery } from './account-queries';
import { useFileDrop, useFilePicker } from './file-picking';
import { templateFileFailureText, templateLengthError, templateLimits } from './summary-template-rules';
import './account.css';

const texts = uiStrings.settings.summaryTemplate;
const heNumber = (value: number) => value.toLocaleString('he-IL');

const hasStoredTemplate = (template: SummaryTemplate) => template.has_template && !!template.text;

function TemplateLoading() {
  return (
    <Card className="settings-card">
      <div className="account-skeleton" aria-busy>
        {[0, 1, 2].map((bar) => (
          <div key={bar} className="skeleton account-skeleton-bar" />
        ))}
      </div>
    </Card>
  );
}

function TemplateLoadFailed({ retry }: { retry: () => void }) {
  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{texts.title}</h2>
      <p className="settings-hint">{texts.loadFailed}</p>
      <div className="settings-actions">
        <Button variant="secondary" label={uiStrings.common.retry} onClick={retry} />
      </div>
    </Card>
  );
}

interface TemplateViewProps {
  template: SummaryTemplate;
  onEdit: () => void;
  onRemove: () => void;
}

function TemplateView({ template, onEdit, onRemove }: TemplateViewProps) {
  return (
    <>
      <p className="account-template-in-use">{texts.inUse}</p>
      <p className="settings-row-label">{texts.previewLabel}</p>
      <div className="account-template-preview" dir="auto">
        {template.text}
      </div>
      {template.updated_at && <p className="settings-muted">{formatText(texts.updatedAt, { date: formatDate(template.updated_at) })}</p>}
      <p className="settings-hint">{texts.tryOnMeeting}</p>
      <div className="settings-actions">
        <Button variant="secondary" label={texts.edit} onClick={onEdit} />
        <Button variant="text" label={texts.remove} onClick={onRemove} />
      </div>
    </>
  );
}

interface TemplateEditorProps {
  template: SummaryTemplate;
  report: SettingsReport;
  initialText: string;
  onSaved: (template: SummaryTemplate) => void;
  onCancel: (() => void) | null;
}

function TemplateEditor({ template, report, initialText, onSaved, onCancel }: TemplateEditorProps) {
  const [text, setText] = useState(initialText);
  const [fieldError, setFieldError] = useState<string | null>(null);
  const limits = templateLimits(template);
  const count = text.trim().length;

  const reading = useMutation({
    mutationFn: async (file: File) => {
      const refusal = templateFileRefusal(file);
      if (refusal) throw refusal;
      return accountApi.readSummaryTemplateFile(await fileBase64(file));
    },
    onSuccess: (answer) => setText(answer.text),
    onError: (error) => report(templateFileFailureText(error), 'error'),
  });
  const saving = useMutation({
    mutationFn: accountApi.saveSummaryTemplate,
    onSuccess: onSaved,
    onError: () => report(texts.saveFailed, 'error'),
  });
  const { dragging, dropHandlers } = useFileDrop(reading.mutate, !reading.isPending);
  const { picker, openPicker } = useFilePicker(TEMPLATE_PICKER_ACCEPT, reading.mutate);

  const save = () => {
    const error = templateLengthError(text, limits);
    setFieldError(error);
    // The text goes as typed: the user's own spacing is part of the example.
    if (!error) saving.mutate(text);
  };

  return (
    <>
      <p className="settings-hint">{texts.hint}</p>
      <p className="settings-muted">{texts.formOnly}</p>
      <Field label={texts.fieldLabel} error={fieldError}>
        {(id, describedBy) => (
          <TextArea
            id={id}
            aria-describedby={describedBy}
            rows={12}
            value={text}
            dir={text === '' ? 'rtl' : 'auto'}
            placeholder={texts.placeholder}
            disabled={reading.isPending}
            className={classNames('account-template-field', dragging && 'is-dragging')}
            onChange={(event) => setText(event.target.value)}
            {...dropHandlers}
          />
        )}
      </Field>
      {picker}
      <div className="account-template-tools">
        <Button
          variant="text"
          label={reading.isPending ? texts.reading : texts.importFile}
          disabled={reading.isPending}
          onClick={openPicker}
        />
        <span className={classNames('account-template-count', count > limits.max_chars && 'is-over')}>
          {formatText(texts.count, { count: heNumber(count), max: heNumber(limits.max_chars) })}
        </span>
      </div>
      <div className="settings-actions">
        <Button label={texts.save} loading={saving.isPending} disabled={text === '' || reading.isPending} onClick={save} />
        {onCancel && <Button variant="secondary" label={uiStrings.common.cancel} onClick={onCancel} />}
      </div>
    </>
  );
}

export function SummaryTemplateSection({ report }: { report: SettingsReport }) {
  const cache = useQueryClient();
  const template = useQuery(summaryTemplateQuery());
  const [editing, setEditing] = useState(false);
  const [confirmingRemoval, setConfirmingRemoval] = useState(false);
  const removal = useMutation({
    mutationFn: accountApi.deleteSummaryTemplate,
    onSuccess: () => {
      setConfirmingRemoval(false);
      void cache.invalidateQueries({ queryKey: accountKeys.summaryTemplate });
      report(texts.removed);
    },
    onError: () => {
      setConfirmingRemoval(false);
      report(texts.removeFailed, 'error');
    },
  });

  if (template.isPending) return <TemplateLoading />;
  if (!template.data) return <TemplateLoadFailed retry={() => void template.refetch()} />;
  const stored = template.data;
  const exists = hasStoredTemplate(stored);

  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{texts.title}</h2>
      {exists && !editing ? (
        <TemplateView
          template={stored}
          onEdit={() => setEditing(true)}
          onRemove={() => setConfirmingRemoval(true)}
        />
      ) : (
        <TemplateEditor
          template={stored}
          report={report}
          initialText={editing ? (stored.text ?? '') : ''}
          onSaved={(saved) => {
            cache.setQueryData(accountKeys.summaryTemplate, saved);
            setEditing(false);
            report(texts.saved);
          }}
          onCancel={exists ? () => setEditing(false) : null}
        />
      )}
      <ConfirmDialog
        open={confirmingRemoval}
        destructive
        title={texts.removeTitle}
        body={texts.removeBody}
        confirmLabel={uiStrings.common.remove}
        loading={removal.isPending}
        onConfirm={() => removal.mutate()}
        onCancel={() => setConfirmingRemoval(false)}
      />
    </Card>
  );
}
