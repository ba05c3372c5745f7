// The account's server data as the settings sections and the export dialog share it.
import { queryOptions } from '@tanstack/react-query';
import { accountApi } from './account-api';
import { meetingKeys } from '../meetings';

export const accountKeys = {
  logo: ['account-logo'] as const,
  summaryTemplate: meetingKeys.summaryTemplate,
  wordFixes: ['word-fixes'] as const,
};

const ONE_MINUTE_MS = 60_000;

export const accountLogoQuery = () => queryOptions({ queryKey: accountKeys.logo, queryFn: accountApi.accountLogo });

export const summaryTemplateQuery = () =>
  queryOptions({ queryKey: accountKeys.summaryTemplate, queryFn: accountApi.summaryTemplate, staleTime: ONE_MINUTE_MS });

export const wordFixesQuery = () => queryOptions({ queryKey: accountKeys.wordFixes, queryFn: accountApi.wordFixes });
