// The sign-in's calls to the service: the signed-in account with its profile and the legal
// documents it accepted, and the changes the sign-in and onboarding make to them.
import { ApiError, mapTableError, unauthorized } from '../base/api/api-error';
import { currentSession } from '../base/api/auth-client';
import type { AccountState, LegalAcceptance, Profile, ProfileUpdate } from '../base/api/records';
import { oneRow, requireUserId, type Row, table } from '../base/api/table-rows';

const PROFILE_COLUMNS =
  'id,display_name,locale,timezone,onboarding_completed_at,analytics_enabled,signup_source,host_os,created_at,is_operator';

/** The legal documents this build presents. */
export const CURRENT_LEGAL_VERSIONS = {
  terms_version: '2026-10-20',
  privacy_version: '2026-10-20',
  recording_notice_version: '2026-01-01',
} as const;

function toProfile(row: Row, email: string | null, hostOsFallback: Profile['host_os'] = null): Profile {
  return {
    id: row.id,
    email,
    display_name: row.display_name ?? null,
    locale: row.locale,
    timezone: row.timezone,
    onboarding_completed_at: row.onboarding_completed_at ?? null,
    analytics_enabled: Boolean(row.analytics_enabled),
    signup_source: row.signup_source ?? null,
    host_os: row.host_os ?? hostOsFallback ?? null,
    created_at: row.created_at,
  };
}

async function profileRow(userId: string): Promise<Row | null> {
  const answer = await (await table('profiles')).select(PROFILE_COLUMNS).eq('id', userId).maybeSingle();
  if (answer.error) throw mapTableError(answer.error);
  return answer.data;
}

async function me(): Promise<AccountState> {
  const session = await currentSession();
  if (!session?.user) throw unauthorized();
  const userId = session.user.id;
  const profile = await profileRow(userId);
  if (!profile) throw new ApiError('profile_pending', 404, true, { detail: 'profile row not visible yet after sign-in' });
  const accepted = await (await table('legal_acceptances'))
    .select('terms_version,privacy_version,recording_notice_version')
    .eq('user_id', userId)
    .order('accepted_at', { ascending: false })
    .limit(1)
    .maybeSingle();
  if (accepted.error) throw mapTableError(accepted.error);
  const latest = accepted.data as Row | null;
  return {
    profile: toProfile(profile, session.user.email ?? null),
    legal: {
      ...CURRENT_LEGAL_VERSIONS,
      accepted_terms_version: latest?.terms_version ?? null,
      accepted_privacy_version: latest?.privacy_version ?? null,
      accepted_recording_notice_version: latest?.recording_notice_version ?? null,
    },
    is_operator: profile.is_operator === true,
  };
}

async function updateProfile(patch: ProfileUpdate): Promise<Profile> {
  const userId = await requireUserId();
  const changes: Row = {};
  if (patch.display_name !== undefined) changes.display_name = patch.display_name.trim() || null;
  if (patch.analytics_enabled !== undefined) changes.analytics_enabled = patch.analytics_enabled;
  if (patch.timezone !== undefined) changes.timezone = patch.timezone;
  if (patch.host_os !== undefined) changes.host_os = patch.host_os;
  if (patch.onboarding_completed === true) changes.onboarding_completed_at = new Date().toISOString();
  const email = (await currentSession())?.user.email ?? null;
  if (Object.keys(changes).length === 0) {
    const row = await profileRow(userId);
    if (!row) throw unauthorized();
    return toProfile(row, email);
  }
  const answer = await (await table('profiles')).update(changes).eq('id', userId).select(PROFILE_COLUMNS).maybeSingle();
  return toProfile(oneRow(answer, 'profile_update_failed'), email, patch.host_os);
}

async function syncHostOs(os: Profile['host_os'], current: Profile['host_os']): Promise<boolean> {
  if (os === current) return false;
  try {
    const userId = await requireUserId();
    const { error } = await (await table('profiles')).update({ host_os: os }).eq('id', userId);
    if (error) throw mapTableError(error);
    return true;
  } catch (error) {
    console.error('host_os_sync_failed', error instanceof Error ? error.message : String(error));
    return false;
  }
}

async function acceptLegal(versions: LegalAcceptance): Promise<void> {
  const userId = await requireUserId();
  const { error } = await (await table('legal_acceptances')).insert({ user_id: userId, ...versions });
  if (error) throw mapTableError(error);
}

export const authApi = { me, updateProfile, syncHostOs, acceptLegal };
