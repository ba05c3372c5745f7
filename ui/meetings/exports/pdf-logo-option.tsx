// The PDF export's logo choice: the account's logo printed at the top of the document, shown on the
// white of the page it lands on; without one, the way to add it, kept for later exports too.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { Button } from '../../base/kit/button';
import { formatText } from '../../base/strings/format';
import { uiStrings } from '../../base/strings/ui-strings';
import type { AccountLogo } from '../../base/api/records';
import { LOGO_PICKER_ACCEPT, logoMaxBytes } from '../../account';
import { accountLogoQuery } from '../../account';
import { useFilePicker } from '../../account';
import { logoFailureText, logoSizeText, useUploadLogo } from '../../account';

const texts = uiStrings.meetingDetail;
const LOGO_FRESH_MS = 60_000;

/** The account's logo, fetched only while `wanted`. */
export function usePdfLogo(wanted: boolean) {
  return useQuery({ ...accountLogoQuery(), enabled: wanted, staleTime: LOGO_FRESH_MS });
}

export interface PdfLogoOptionProps {
  logo: AccountLogo | undefined;
  checked: boolean;
  onCheckedChange(checked: boolean): void;
}

function AddLogo({ logo, onAdded }: { logo: AccountLogo; onAdded(): void }) {
  const [failure, setFailure] = useState<string | null>(null);
  const maxBytes = logoMaxBytes(logo);
  const { upload, uploading } = useUploadLogo({
    maxBytes,
    onSaved: () => {
      setFailure(null);
      onAdded();
    },
    onError: (error) => setFailure(logoFailureText(error, maxBytes)),
  });
  const { picker, openPicker } = useFilePicker(LOGO_PICKER_ACCEPT, upload);
  return (
    <div className="export-logo-add">
      {picker}
      <Button variant="text" label={uploading ? uiStrings.settings.logo.uploading : texts.exportPdfLogoAdd} disabled={uploading} onClick={openPicker} />
      <p>{formatText(texts.exportPdfLogoAddHint, { size: logoSizeText(maxBytes) })}</p>
      {failure && (
        <p className="kit-field-error" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}

export function PdfLogoOption({ logo, checked, onCheckedChange }: PdfLogoOptionProps) {
  if (!logo) return null;
  if (!logo.has_logo || !logo.image_data_url) return <AddLogo logo={logo} onAdded={() => onCheckedChange(true)} />;
  return (
    <div className="export-logo">
      <label className="export-logo-check">
        <input type="checkbox" checked={checked} onChange={(event) => onCheckedChange(event.target.checked)} />
        <span>{texts.exportPdfLogo}</span>
      </label>
      <div className="export-logo-preview" data-dimmed={!checked}>
        <img src={logo.image_data_url} alt="" />
      </div>
    </div>
  );
}
