import { describe, expect, it } from 'vitest';
import {
  deepLinkParams,
  describeDeepLink,
  duplicateKeyOf,
  linkAccountOf,
  meetingIdOf,
  parseDeepLink,
  signInFlowOf,
} from './deep-link';

const MEETING = '0B9F1A2C-3D4E-4F50-8A6B-7C8D9E0F1A2B';

function token(payload: Record<string, unknown>): string {
  const part = btoa(JSON.stringify(payload)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `eyJhbGciOiJIUzI1NiJ9.${part}.signature`;
}

describe('parseDeepLink', () => {
  it.each([
    ['mervalo://auth/callback?code=abc', 'auth/callback'],
    ['mervalo:auth/callback?code=abc', 'auth/callback'],
    ['  mervalo://open-app/  ', 'open-app'],
    [`mervalo://meetings/${MEETING}`, `meetings/${MEETING}`],
    ['mervalo://attr?aid=1', 'attr'],
  ])('%s leads to %s', (text, destination) => {
    expect(parseDeepLink(text).destination).toBe(destination);
  });

  it('refuses what is not a link', () => {
    expect(() => parseDeepLink('not a link')).toThrow('invalid deep link: not a link');
  });

  it('reads each parameter where its link form puts it', () => {
    const link = parseDeepLink('mervalo://auth/callback?code=c&token_hash=q1&type=signup&aid=a#access_token=f&refresh_token=r&token_hash=f2');
    expect(deepLinkParams(link)).toEqual({ code: 'c', accessToken: 'f', refreshToken: 'r', tokenHash: 'q1', type: 'signup', aid: 'a' });
    const fromQuery = parseDeepLink('mervalo://x?access_token=q&refresh_token=qr#code=ignored');
    expect(deepLinkParams(fromQuery)).toMatchObject({ code: null, accessToken: 'q', refreshToken: 'qr' });
  });

  it.each([
    [`meetings/${MEETING}`, MEETING.toLowerCase()],
    [`meeting/${MEETING}`, MEETING.toLowerCase()],
    ['meetings/not-a-uuid', null],
    [`meetings/${MEETING}/transcript`, null],
  ])('the meeting of %s is %s', (destination, id) => {
    expect(meetingIdOf(destination)).toBe(id);
  });
});

describe('describeDeepLink', () => {
  it.each([
    ['mervalo://auth/callback?code=secret&state=x', 'destination=auth/callback params=[code=1,state]'],
    [
      'mervalo://open-app#access_token=a&refresh_token=b&expires_in=3600',
      'destination=open-app params=[hash.access_token=1,hash.refresh_token=1,hash.expires_in]',
    ],
    ['mervalo:auth/confirm?token_hash=h&type=signup', 'destination=auth/confirm params=[token_hash=1,type]'],
    ['mervalo://attr?aid=1&provider_token=p', 'destination=attr params=[aid,provider_token=1]'],
    ['garbage', 'destination=unparseable'],
  ])('%s is described as %s', (text, description) => {
    expect(describeDeepLink(text)).toBe(description);
    expect(description).not.toMatch(/secret|=a&|=b/);
  });
});

describe('signInFlowOf', () => {
  it.each([
    ['mervalo://x?code=1', 'pkce'],
    ['mervalo://x#CODE=1', 'pkce'],
    ['mervalo://x?state=1&access_token=a', 'tokens'],
    ['mervalo://x?token_hash=h', 'otp'],
    ['mervalo://x?qrcode=1', 'none'],
  ])('%s is %s', (text, flow) => {
    expect(signInFlowOf(text)).toBe(flow);
  });
});

describe('duplicateKeyOf', () => {
  it('keys a code by the code, tokens by a hash of the refresh token, anything else by the text', async () => {
    expect(await duplicateKeyOf('mervalo://x?code=abc#access_token=t')).toEqual({ key: 'code:abc', kind: 'code' });
    const tokens = await duplicateKeyOf('mervalo://x#access_token=t&refresh_token=r');
    expect(tokens.kind).toBe('token');
    expect(tokens.key).toBe('token:454349e422f05297191ead13e21d3db520e5abef52055e4964b82fb213f593a1');
    const withoutRefresh = await duplicateKeyOf(' mervalo://x#access_token=t ');
    expect(withoutRefresh.key).toMatch(/^token:[0-9a-f]{64}$/);
    expect(await duplicateKeyOf('MERVALO://Attr?aid=1')).toEqual({ key: 'mervalo://attr?aid=1', kind: 'url' });
  });
});

describe('linkAccountOf', () => {
  it.each([
    ['a code link', 'mervalo://x?code=1', { kind: 'other' }],
    [
      'a token pair',
      `mervalo://x#access_token=${token({ sub: 'u1', email: 'a@example.test' })}&refresh_token=r`,
      { kind: 'token', userId: 'u1', email: 'a@example.test' },
    ],
    ['an unreadable token', 'mervalo://x#access_token=opaque&refresh_token=r', { kind: 'token', userId: null, email: null }],
    ['an access token alone', 'mervalo://x#access_token=opaque', { kind: 'other' }],
    ['a one-time token', 'mervalo://x?token_hash=h&type=magiclink', { kind: 'otp' }],
    ['an unparseable link', 'nope', { kind: 'other' }],
  ])('%s', (_, text, account) => {
    expect(linkAccountOf(text)).toEqual(account);
  });
});
