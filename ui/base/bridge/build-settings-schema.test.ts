import { describe, expect, it } from 'vitest';
import { parseBuildSettings } from './build-settings-schema';
import { DEFAULT_WEBSITE_BASE_URL } from './default-website';

const valid = {
  API_BASE_URL: 'https://api.example.com',
  SUPABASE_URL: 'https://project.supabase.co',
  SUPABASE_ANON_KEY: 'sb_publishable_key',
  SUPPORT_EMAIL: 'support@example.com',
};

describe('parseBuildSettings', () => {
  it('fills the defaults', () => {
    expect(parseBuildSettings(valid)).toEqual({ ...valid, APP_ENV: 'development', WEBSITE_BASE_URL: DEFAULT_WEBSITE_BASE_URL });
  });

  it.each([
    ['nothing set', {}, 'Missing desktop configuration: API_BASE_URL, SUPABASE_URL, SUPABASE_ANON_KEY, SUPPORT_EMAIL'],
    ['a support address that is no address', { ...valid, SUPPORT_EMAIL: 'support' }, 'Missing desktop configuration: SUPPORT_EMAIL'],
    ['an empty key', { ...valid, SUPABASE_ANON_KEY: '' }, 'Missing desktop configuration: SUPABASE_ANON_KEY'],
    ['a bad address', { ...valid, API_BASE_URL: 'not a url' }, 'Missing desktop configuration: API_BASE_URL'],
    ['an unknown environment', { ...valid, APP_ENV: 'prod' }, 'Missing desktop configuration: APP_ENV'],
    ['two failures', { ...valid, SUPABASE_URL: 'x', WEBSITE_BASE_URL: 'y' }, 'Missing desktop configuration: SUPABASE_URL, WEBSITE_BASE_URL'],
  ])('refuses %s', (_, raw, message) => {
    expect(() => parseBuildSettings(raw)).toThrow(message);
  });

  it.each([
    ['http://api.example.com'],
    ['https://LOCALHOST:8443'],
    ['https://127.0.0.1/api'],
    ['HTTP://api.example.com'],
  ])('refuses the production API address %s', (url) => {
    expect(() => parseBuildSettings({ ...valid, APP_ENV: 'production', API_BASE_URL: url })).toThrow(
      /^Production build has an invalid API URL.*/,
    );
  });

  it.each([['development'], ['test'], ['staging']])('lets a %s build speak to a local service', (env) => {
    expect(parseBuildSettings({ ...valid, APP_ENV: env, API_BASE_URL: 'http://127.0.0.1:8787' }).API_BASE_URL).toBe(
      'http://127.0.0.1:8787',
    );
  });

  it('accepts a production build with an HTTPS service', () => {
    expect(parseBuildSettings({ ...valid, APP_ENV: 'production' }).APP_ENV).toBe('production');
  });
});
