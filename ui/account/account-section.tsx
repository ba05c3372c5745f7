// The account section: display name, e-mail, export of all data, sign-out and the way to account
// deletion.
import { useMutation } from '@tanstack/react-query';
import { type FormEvent, useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { Field } from '../base/kit/field';
import { TextInput } from '../base/kit/text-input';
import type { SettingsReport } from '../base/kit/settings-report';
import { uiStrings } from '../base/strings/ui-strings';
import { accountApi } from './account-api';
import { authApi, authStore, openExternal } from '../auth';
import { DELETE_ACCOUNT_PATH } from './account-deletion-rules';
import { SignOutButton } from './sign-out-button';
import './account.css';

const texts = uiStrings.settings.account;
const DISPLAY_NAME_MAX = 120;

function DisplayNameField({ report }: { report: SettingsReport }) {
  const stored = useStore(authStore, (state) => state.me?.profile.display_name ?? '');
  const [name, setName] = useState(stored);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setName(stored), [stored]);
  const saving = useMutation({
    mutationFn: async (displayName: string) => {
      await authApi.updateProfile({ display_name: displayName });
      await authStore.getState().refreshMe();
    },
    onSuccess: () => report(texts.displayNameSaved),
  });

  const unchanged = name.trim() === stored.trim();
  const save = (event: FormEvent) => {
    event.preventDefault();
    if (unchanged || saving.isPending) return;
    const trimmed = name.trim();
    setError(trimmed === '' ? texts.displayNameRequired : null);
    if (trimmed !== '') saving.mutate(trimmed);
  };

  return (
    <form className="account-name-form" onSubmit={save}>
      <Field label={texts.displayName} hint={texts.displayNameHint} error={error}>
        {(id, describedBy) => (
          <TextInput
            id={id}
            aria-describedby={describedBy}
            value={name}
            maxLength={DISPLAY_NAME_MAX}
            placeholder={texts.displayNamePlaceholder}
            onChange={(event) => setName(event.target.value)}
          />
        )}
      </Field>
      <Button type="submit" label={uiStrings.common.save} loading={saving.isPending} disabled={unchanged} />
    </form>
  );
}

function AccountExport({ report }: { report: SettingsReport }) {
  const exporting = useMutation({
    mutationFn: accountApi.exportAccount,
    onError: () => report(texts.exportFailed, 'error'),
  });
  const downloadUrl = exporting.data?.download_url;
  return (
    <div className="settings-row">
      <div className="settings-actions">
        <Button variant="secondary" label={texts.exportData} loading={exporting.isPending} onClick={() => exporting.mutate()} />
        {downloadUrl && (
          <a
            className="account-link"
            href={downloadUrl}
            onClick={(event) => {
              event.preventDefault();
              void openExternal(downloadUrl).catch(() => {});
            }}
          >
            {texts.exportReady}
          </a>
        )}
      </div>
      <p className="settings-hint">{texts.exportHint}</p>
    </div>
  );
}

export function AccountSection({ report }: { report: SettingsReport }) {
  const navigate = useNavigate();
  const email = useStore(authStore, (state) => state.me?.profile.email ?? state.session?.user.email ?? null);
  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{uiStrings.settings.sections.account}</h2>
      <DisplayNameField report={report} />
      <div className="settings-row">
        <p className="settings-row-label">{texts.email}</p>
        <bdi dir="ltr" className="account-email">
          {email ?? '-'}
        </bdi>
      </div>
      <AccountExport report={report} />
      <div className="settings-actions account-leave">
        <SignOutButton />
        <Button variant="text" className="account-danger-text" label={texts.deleteAccount} onClick={() => navigate(DELETE_ACCOUNT_PATH)} />
      </div>
    </Card>
  );
}
