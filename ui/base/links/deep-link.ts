// Reading the links of the application's own scheme: where they lead, what credentials they carry,
// how they are described in logs (never with a credential's value), and which account they name.
import { jwtPayload } from '../api/jwt';

export const DEEP_LINK_SCHEME = 'mervalo:';

export interface ParsedDeepLink {
  url: URL;
  destination: string;
  query: URLSearchParams;
  fragment: URLSearchParams;
}

/** Reads a link with or without "//" after the scheme; throws "invalid deep link: " + text. */
export function parseDeepLink(text: string): ParsedDeepLink {
  const trimmed = text.trim();
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    const rest = trimmed.slice(DEEP_LINK_SCHEME.length);
    if (!trimmed.toLowerCase().startsWith(DEEP_LINK_SCHEME) || rest.startsWith('/') || rest === '') {
      throw new Error(`invalid deep link: ${text}`);
    }
    try {
      url = new URL(`mervalo://${rest}`);
    } catch {
      throw new Error(`invalid deep link: ${text}`);
    }
  }
  const destination = `${url.host}${url.pathname}`.replace(/^\/+|\/+$/g, '');
  return { url, destination, query: url.searchParams, fragment: new URLSearchParams(url.hash.replace(/^#/, '')) };
}

/** The credentials and other parameters a link carries, each read where the link forms put it. */
export interface DeepLinkParams {
  code: string | null;
  accessToken: string | null;
  refreshToken: string | null;
  tokenHash: string | null;
  type: string | null;
  aid: string | null;
}

export function deepLinkParams({ query, fragment }: ParsedDeepLink): DeepLinkParams {
  return {
    code: query.get('code'),
    accessToken: fragment.get('access_token') ?? query.get('access_token'),
    refreshToken: fragment.get('refresh_token') ?? query.get('refresh_token'),
    tokenHash: query.get('token_hash') ?? fragment.get('token_hash'),
    type: query.get('type') ?? fragment.get('type'),
    aid: query.get('aid'),
  };
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
export const isUuid = (text: string | null): text is string => text !== null && UUID.test(text);

/** The meeting a link opens, in lower case, or null. */
export function meetingIdOf(destination: string): string | null {
  const match = /^meetings?\/([^/]+)$/i.exec(destination);
  return match && isUuid(match[1]!) ? match[1]!.toLowerCase() : null;
}

export const isAttributionDestination = (destination: string) => destination === 'attr' || destination === 'attribution';

export type SignInFlow = 'pkce' | 'tokens' | 'otp' | 'none';

export function signInFlowOf(text: string): SignInFlow {
  if (/[?&#]code=/i.test(text)) return 'pkce';
  if (/[?&#]access_token=/i.test(text)) return 'tokens';
  if (/[?&#]token_hash=/i.test(text)) return 'otp';
  return 'none';
}

const CREDENTIAL_NAMES = new Set([
  'code',
  'access_token',
  'refresh_token',
  'token_hash',
  'authorization_code',
  'provider_token',
  'provider_refresh_token',
]);

const describeNames = (params: URLSearchParams, prefix: string) =>
  [...params.keys()].map((name) => `${prefix}${name}${CREDENTIAL_NAMES.has(name) ? '=1' : ''}`);

/** A link as the logs may show it: where it leads and the names of its parameters, no values. */
export function describeDeepLink(text: string): string {
  let link: ParsedDeepLink;
  try {
    link = parseDeepLink(text);
  } catch {
    return 'destination=unparseable';
  }
  const names = [...describeNames(link.query, ''), ...describeNames(link.fragment, 'hash.')];
  return `destination=${link.destination} params=[${names.join(',')}]`;
}

export type DuplicateKind = 'code' | 'token' | 'url';

export interface DuplicateKey {
  key: string;
  kind: DuplicateKind;
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** What makes two deliveries the same link; token keys are hashed, so no token is kept in memory as is. */
export async function duplicateKeyOf(text: string): Promise<DuplicateKey> {
  const trimmed = text.trim();
  let params: DeepLinkParams | null = null;
  try {
    params = deepLinkParams(parseDeepLink(trimmed));
  } catch {
    params = null;
  }
  if (params?.code) return { key: `code:${params.code}`, kind: 'code' };
  if (params?.accessToken) return { key: `token:${await sha256Hex(params.refreshToken ?? trimmed)}`, kind: 'token' };
  return { key: trimmed.toLowerCase(), kind: 'url' };
}

export type LinkAccount =
  | { kind: 'token'; userId: string | null; email: string | null }
  | { kind: 'otp' }
  | { kind: 'other' };

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

/** Whose account a link would sign in to, as far as the link itself tells. */
export function linkAccountOf(text: string): LinkAccount {
  let params: DeepLinkParams;
  try {
    params = deepLinkParams(parseDeepLink(text));
  } catch {
    return { kind: 'other' };
  }
  if (params.code) return { kind: 'other' };
  if (params.accessToken && params.refreshToken) {
    const payload = jwtPayload(params.accessToken);
    return { kind: 'token', userId: textOrNull(payload?.sub), email: textOrNull(payload?.email) };
  }
  if (params.tokenHash && params.type) return { kind: 'otp' };
  return { kind: 'other' };
}
