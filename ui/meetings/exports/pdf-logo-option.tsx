// The PDF export's logo choice: the account's logo printed at the top of the document, shown on the
// white of the page it lands on.
import { useQuery } from '@tanstack/react-query';
import { uiStrings } from '../../shell/strings/ui-strings';
import { api } from '../api/api';
import type { AccountLogo } from '../api/records';

const texts = uiStrings.meetingDetail;
const LOGO_FRESH_MS = 60_000;

export const accountLogoKey = ['account-logo'] as const;

/** The account's logo, fetched only while `wanted`. */
export function usePdfLogo(wanted: boolean) {
  return useQuery({ queryKey: accountLogoKey, queryFn: () => api.accountLogo(), enabled: wanted, staleTime: LOGO_FRESH_MS });
}

export interface PdfLogoOptionProps {
  logo: AccountLogo | undefined;
  checked: boolean;
  onCheckedChange(checked: boolean): void;
  onUploaded(): void;
}

export function PdfLogoOption({ logo, checked, onCheckedChange }: PdfLogoOptionProps) {
  if (!logo?.has_logo || !logo.image_data_url) return null;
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
