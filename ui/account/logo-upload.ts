// Uploading the document logo, shared by the logo section and the export dialog: the local checks,
// the upload, and the cached logo replaced by the service's answer.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { formatBytes, formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import { accountApi } from './account-api';
import { ApiError } from '../base/api/api-error';
import type { AccountLogo } from '../base/api/records';
import { fileBase64, logoFileRefusal } from './account-files';
import { accountKeys } from './account-queries';

const texts = uiStrings.settings.logo;

export interface LogoUploadHandlers {
  maxBytes: number;
  onSaved: (logo: AccountLogo) => void;
  onError: (error: unknown) => void;
}

/** The upload action: `upload(file)` checks the file, sends it and replaces the cached logo. */
export function useUploadLogo({ maxBytes, onSaved, onError }: LogoUploadHandlers) {
  const cache = useQueryClient();
  const mutation = useMutation({
    mutationFn: async (file: File): Promise<AccountLogo> => {
      const refusal = logoFileRefusal(file, maxBytes);
      if (refusal) throw refusal;
      return accountApi.uploadAccountLogo(await fileBase64(file));
    },
    onSuccess: (logo) => {
      cache.setQueryData(accountKeys.logo, logo);
      onSaved(logo);
    },
    onError,
  });
  return { upload: mutation.mutate, uploading: mutation.isPending };
}

/** A file size for a Hebrew sentence, isolated so that "512 KB" does not turn into "KB 512". */
export function logoSizeText(bytes: number): string {
  return `\u2066${formatBytes(bytes)}\u2069`;
}

/** The text of a failed logo upload; the size names the largest accepted file. */
export function logoFailureText(error: unknown, maxBytes: number): string {
  switch (error instanceof ApiError ? error.code : '') {
    case 'unsupported_media':
      return texts.wrongType;
    case 'file_too_large':
      return formatText(texts.tooLarge, { size: logoSizeText(maxBytes) });
    case 'validation_error':
      return texts.badSize;
    default:
      return texts.failed;
  }
}
