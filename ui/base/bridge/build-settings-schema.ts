// The schema of the interface's build-time settings, apart from the settings themselves so that the
// build reads the same list of names.
import { z } from 'zod';
// Named with its extension, as vite.config.ts names this file: the build's config loader reads
// both as they stand.
import { DEFAULT_WEBSITE_BASE_URL } from './default-website.ts';

const buildSettingsSchema = z.object({
  APP_ENV: z.enum(['development', 'test', 'staging', 'production']).default('development'),
  API_BASE_URL: z.url(),
  SUPABASE_URL: z.url(),
  SUPABASE_ANON_KEY: z.string().min(1),
  WEBSITE_BASE_URL: z.url().default(DEFAULT_WEBSITE_BASE_URL),
  CLARITY_PROJECT_ID: z.string().optional(),
  DEBUG_TOOLS_ENABLED: z.string().optional(),
  LOCAL_AUDIO_DELETION_ENABLED: z.string().optional(),
  // Taken by the build from config/support.json, where the shell's start-up dialog finds it too.
  SUPPORT_EMAIL: z.email(),
});

export type BuildSettings = z.infer<typeof buildSettingsSchema>;

/** The names of the settings, which are also the names of the build's environment variables (but for the support address). */
export function buildSettingNames(): (keyof BuildSettings)[] {
  return Object.keys(buildSettingsSchema.shape) as (keyof BuildSettings)[];
}

/** Validates raw settings; empty values count as absent. Throws with the name of every failing setting. */
export function parseBuildSettings(raw: Record<string, string | undefined>): BuildSettings {
  const present = Object.fromEntries(Object.entries(raw).filter(([, value]) => value !== undefined && value !== ''));
  const result = buildSettingsSchema.safeParse(present);
  if (!result.success) {
    const failing = [...new Set(result.error.issues.map((issue) => String(issue.path[0])))];
    throw new Error(`Missing desktop configuration: ${failing.join(', ')}`);
  }
  const settings = result.data;
  if (settings.APP_ENV === 'production' && !isProductionApiUrl(settings.API_BASE_URL)) {
    throw new Error(`Production build has an invalid API URL: ${settings.API_BASE_URL}`);
  }
  return settings;
}

function isProductionApiUrl(url: string): boolean {
  const lower = url.toLowerCase();
  return !lower.includes('127.0.0.1') && !lower.includes('localhost') && !lower.startsWith('http://');
}
