// The user's answer to e-mails about news and offers: consent rows are only ever added, and the
// newest one is the current answer. The home screen's prompt and the settings switch share it.
import { queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { uiStrings } from '../base/strings/ui-strings';
import { mapTableError } from '../base/api/api-error';
import { authStore } from '../auth';
import { backendClient } from '../base/api/backend-client';
import { readPromptSetting, summaryViewedKey, writePromptSetting } from './user-settings';

export interface MarketingConsent {
  granted: boolean;
  at: string;
}

export const PROMPT_CONSENT_TEXT = [uiStrings.home.marketingTitle, uiStrings.home.marketingBody, uiStrings.home.marketingRemove].join(' ');
export const SWITCH_CONSENT_TEXT = `${uiStrings.settings.general.marketingEmail}: ${uiStrings.settings.general.marketingEmailHint}`;

export const marketingConsentKey = (userId: string) => ['marketing-consent', userId] as const;

async function newestConsent(userId: string): Promise<MarketingConsent | null> {
  const { data, error } = await backendClient()
    .from('marketing_consents')
    .select('id,granted,created_at')
    .eq('user_id', userId)
    .order('created_at', { ascending: false })
    .order('id', { ascending: false })
    .limit(1);
  if (error) throw mapTableError(error);
  const row = data?.[0];
  return row ? { granted: row.granted === true, at: String(row.created_at) } : null;
}

export const marketingConsentQuery = (userId: string) =>
  queryOptions({ queryKey: marketingConsentKey(userId), queryFn: () => newestConsent(userId), staleTime: 60_000, retry: 1 });

export function useMarketingConsent(userId: string | null) {
  return useQuery({ ...marketingConsentQuery(userId ?? ''), enabled: userId !== null });
}

export interface ConsentAnswer {
  granted: boolean;
  text: string;
}

/** Adds the user's answer; the cache takes it as the newest at once. */
export function useSaveMarketingConsent(userId: string | null) {
  const cache = useQueryClient();
  return useMutation({
    mutationFn: async ({ granted, text }: ConsentAnswer) => {
      if (!userId) throw new Error('no signed-in user');
      const { error } = await backendClient()
        .from('marketing_consents')
        .insert({ user_id: userId, granted, source: 'desktop_app', consent_text: text });
      if (error) throw mapTableError(error);
    },
    onSuccess: (_nothing, { granted }) => {
      if (userId) cache.setQueryData<MarketingConsent | null>(marketingConsentKey(userId), { granted, at: new Date().toISOString() });
    },
  });
}

/** Remembers when the user first opened a ready meeting: from then on the prompt may ask a new account. */
export async function markSummaryViewed(userId: string): Promise<void> {
  const key = summaryViewedKey(userId);
  if ((await readPromptSetting(key)) !== null) return;
  await writePromptSetting(key, new Date().toISOString());
}

/** The meeting view's part: a ready meeting on screen counts as a seen summary. */
export function useSummaryViewed(ready: boolean): void {
  const userId = authStore((state) => state.session?.user.id ?? null);
  useEffect(() => {
    if (ready && userId) void markSummaryViewed(userId);
  }, [ready, userId]);
}
