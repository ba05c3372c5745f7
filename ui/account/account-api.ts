// The account's calls to the service: its deletion and export, its logo, its summary template and
// the word fixes it has taught the service.
import { callAppAction } from '../base/api/functions';
import type { AccountExport, AccountLogo, SummaryTemplate, WordFix } from '../base/api/records';
import { post, request } from '../base/api/request';

export const accountApi = {
  requestAccountDeletionCode: () => callAppAction<{ expires_in: number }>({ action: 'request_account_deletion_code' }),
  deleteAccount: (fields: Record<string, unknown>) => callAppAction<void>({ action: 'delete_account', ...fields }),
  logoutEverywhere: () => callAppAction<void>({ action: 'logout_all' }),
  exportAccount: () => post<AccountExport>('/v1/account/export'),

  accountLogo: () => request<AccountLogo>('/v1/account/logo'),
  uploadAccountLogo: (imageBase64: string) => request<AccountLogo>('/v1/account/logo', { method: 'PUT', body: { image_base64: imageBase64 } }),
  deleteAccountLogo: () => request<void>('/v1/account/logo', { method: 'DELETE' }),

  summaryTemplate: () => request<SummaryTemplate>('/v1/account/summary-template'),
  saveSummaryTemplate: (text: string) => request<SummaryTemplate>('/v1/account/summary-template', { method: 'PUT', body: { text } }),
  deleteSummaryTemplate: () => request<void>('/v1/account/summary-template', { method: 'DELETE' }),
  readSummaryTemplateFile: (fileBase64: string) => post<{ text: string }>('/v1/account/summary-template/read-file', { file_base64: fileBase64 }),

  wordFixes: async () => (await request<{ fixes: WordFix[] }>('/v1/account/word-fixes')).fixes,
  forgetWordFix: (find: string) => post('/v1/account/word-fixes/forget', { find }),
};
