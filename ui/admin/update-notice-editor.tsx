// The operator's editor of the update notice that installations older than its target version show.
import { useQuery } from '@tanstack/react-query';
import { type ChangeEvent, useEffect, useState } from 'react';
import { Alert } from '../base/kit/alert';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { Field } from '../base/kit/field';
import { LoadingState } from '../base/kit/loading-state';
import { Switch } from '../base/kit/switch';
import { TextArea } from '../base/kit/text-area';
import { TextInput } from '../base/kit/text-input';
import type { SettingsReport } from '../base/kit/settings-report';
import { uiStrings } from '../base/strings/ui-strings';
import { operatorApi } from './operator-api';
import { operatorKeys } from './operator-queries';
import { canSaveNotice, emptyNoticeForm, noticeFormOf, noticePolicy, type UpdateNoticeForm } from './update-notice';
import './admin.css';

const texts = uiStrings.update;

type TextField = Exclude<keyof UpdateNoticeForm, 'active'>;

const LINK_FIELDS: [TextField, string][] = [
  ['urlWindows', texts.operatorUrlWindows],
  ['urlMacos', texts.operatorUrlMacos],
  ['urlMsix', texts.operatorUrlMsix],
  ['urlFallback', texts.operatorUrlFallback],
];

export function UpdateNoticeEditor({ report }: { report: SettingsReport }) {
  // Read once on opening: a reload in the background must not overwrite what the operator types.
  const policy = useQuery({ queryKey: operatorKeys.updateNotice, queryFn: () => operatorApi.getManualUpdatePolicy(), staleTime: Infinity, gcTime: 0, retry: false });
  const [form, setForm] = useState<UpdateNoticeForm>(emptyNoticeForm);
  const [saving, setSaving] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);

  useEffect(() => {
    if (policy.data) setForm(noticeFormOf(policy.data));
  }, [policy.data]);

  const set = (field: TextField) => (event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) =>
    setForm((current) => ({ ...current, [field]: event.target.value }));

  const save = async () => {
    setSaving(true);
    setSaveFailed(false);
    try {
      await operatorApi.putManualUpdatePolicy(noticePolicy(form));
      report(texts.operatorSaved);
    } catch {
      setSaveFailed(true);
    } finally {
      setSaving(false);
    }
  };

  const textField = (field: TextField, label: string, ltr = false) => (
    <Field key={field} label={label}>
      {(id) => <TextInput id={id} dir={ltr ? 'ltr' : 'auto'} value={form[field]} onChange={set(field)} />}
    </Field>
  );

  return (
    <Card className="settings-card operator-notice">
      <h2 className="settings-card-title">{texts.operatorTitle}</h2>
      <p className="settings-hint">{texts.operatorHint}</p>
      {policy.isPending ? (
        <LoadingState />
      ) : (
        <>
          {policy.isError && <Alert tone="error" title={texts.operatorLoadFailed} />}
          <Switch label={texts.operatorActive} checked={form.active} onChange={(active) => setForm((current) => ({ ...current, active }))} />
          {textField('targetVersion', texts.operatorTargetVersion, true)}
          {textField('title', texts.operatorTitleField)}
          <Field label={texts.operatorBodyField}>{(id) => <TextArea id={id} dir="auto" rows={4} value={form.body} onChange={set('body')} />}</Field>
          {LINK_FIELDS.map(([field, label]) => textField(field, label, true))}
          {saveFailed && <Alert tone="error" title={uiStrings.settings.saveFailed} />}
          <div className="settings-actions">
            <Button label={texts.operatorSave} loading={saving} disabled={!canSaveNotice(form)} onClick={() => void save()} />
          </div>
        </>
      )}
    </Card>
  );
}
