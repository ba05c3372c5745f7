// The document logo printed at the top of exported PDF files: its preview, upload by picker or
// drop, replacement and removal.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Upload } from 'lucide-react';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { classNames } from '../base/kit/class-names';
import type { SettingsReport } from '../base/kit/settings-report';
import { formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { accountApi } from './account-api';
import { LOGO_PICKER_ACCEPT, logoMaxBytes } from './account-files';
import { accountKeys, accountLogoQuery } from './account-queries';
import { useFileDrop, useFilePicker } from './file-picking';
import { logoFailureText, logoSizeText, useUploadLogo } from './logo-upload';
import './account.css';

const texts = uiStrings.settings.logo;

export function AccountLogoSection({ report }: { report: SettingsReport }) {
  const cache = useQueryClient();
  const logo = useQuery(accountLogoQuery());
  const maxBytes = logoMaxBytes(logo.data);
  const { upload, uploading } = useUploadLogo({
    maxBytes,
    onSaved: () => report(texts.saved),
    onError: (error) => report(logoFailureText(error, maxBytes), 'error'),
  });
  const removal = useMutation({
    mutationFn: accountApi.deleteAccountLogo,
    onSuccess: () => {
      void cache.invalidateQueries({ queryKey: accountKeys.logo });
      report(texts.removed);
    },
    onError: () => report(texts.removeFailed, 'error'),
  });
  const busy = uploading || removal.isPending;
  const { dragging, dropHandlers } = useFileDrop(upload, !busy);
  const { picker, openPicker } = useFilePicker(LOGO_PICKER_ACCEPT, upload);

  if (!logo.data) return null;
  const formats = formatText(texts.formats, { size: logoSizeText(maxBytes) });
  const image = logo.data.has_logo ? logo.data.image_data_url : null;

  return (
    <Card className="settings-card">
      <h2 className="settings-card-title">{texts.title}</h2>
      <p className="settings-hint">{texts.hint}</p>
      {picker}
      {image ? (
        <>
          <div className={classNames('account-logo-preview', dragging && 'is-dragging')} {...dropHandlers}>
            <img src={image} alt={texts.previewAlt} />
          </div>
          <p className="settings-muted">{formats}</p>
          <div className="settings-actions">
            <Button variant="secondary" label={texts.replace} loading={uploading} disabled={busy} onClick={openPicker} />
            <Button variant="text" label={texts.remove} loading={removal.isPending} disabled={busy} onClick={() => removal.mutate()} />
          </div>
        </>
      ) : (
        <button
          type="button"
          className={classNames('account-drop-zone', dragging && 'is-dragging')}
          disabled={busy}
          onClick={openPicker}
          {...dropHandlers}
        >
          <Upload aria-hidden size={28} />
          <span className="account-drop-zone-text">{uploading ? texts.uploading : texts.dropHint}</span>
          <span className="settings-muted">{formats}</span>
        </button>
      )}
    </Card>
  );
}
