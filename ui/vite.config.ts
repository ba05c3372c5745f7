import react from '@vitejs/plugin-react';
import { loadEnv, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The build-time settings of the interface, taken from the environment or the .env files.
const buildSettingNames = [
  'APP_ENV',
  'API_BASE_URL',
  'SUPABASE_URL',
  'SUPABASE_ANON_KEY',
  'WEBSITE_BASE_URL',
  'CLARITY_PROJECT_ID',
  'DEBUG_TOOLS_ENABLED',
];

// The shipped page carries its content-security policy in a meta tag, since the web view does not
// always honour the shell's response header on its custom scheme. The development server's own
// inline scripts would be refused by it, so it is added to builds only.
const contentSecurityPolicy = [
  "default-src 'self'",
  "script-src 'self' https://www.clarity.ms https://*.clarity.ms",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  "img-src 'self' data: blob: asset: http://asset.localhost https://asset.localhost",
  "media-src 'self' blob: asset: http://asset.localhost https://asset.localhost",
  'connect-src ' +
    [
      "'self'",
      'ipc:',
      'http://ipc.localhost',
      'https://ipc.localhost',
      'asset:',
      'http://asset.localhost',
      'https://asset.localhost',
      'http://mervalo.localhost',
      'https://mervalo.localhost',
      'http://127.0.0.1:*',
      'ws://127.0.0.1:*',
      'http://localhost:*',
      'ws://localhost:*',
      'https:',
      'wss:',
      'https://*.supabase.co',
      'wss://*.supabase.co',
      'https://*.clarity.ms',
      'https://www.clarity.ms',
    ].join(' '),
  "worker-src 'self' blob:",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

function contentSecurityPolicyMeta(): Plugin {
  return {
    name: 'mervalo-content-security-policy',
    apply: 'build',
    transformIndexHtml: (html) =>
      html.replace(
        /(<meta name="viewport"[^>]*>)/,
        `$1\n    <meta http-equiv="Content-Security-Policy" content="${contentSecurityPolicy}" />`,
      ),
  };
}

export default defineConfig(({ mode }) => {
  const env = { ...loadEnv(mode, import.meta.dirname, ''), ...process.env };
  const settings = Object.fromEntries(buildSettingNames.map((name) => [name, env[name]]));
  return {
    plugins: [react(), contentSecurityPolicyMeta()],
    define: { __MERVALO_BUILD_SETTINGS__: JSON.stringify(settings) },
    build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0 },
    test: {
      projects: [
        {
          extends: true,
          test: {
            name: 'unit',
            environment: 'jsdom',
            include: ['**/*.test.{ts,tsx}'],
            exclude: ['node_modules/**', 'dist/**', '**/*.browser.test.ts', '**/*.contract.test.ts'],
            setupFiles: ['shell/testing/setup.ts'],
            // Generous: other builds share the machine while the tests run.
            testTimeout: 30_000,
          },
        },
        {
          extends: true,
          test: {
            // The client against the local double of the service, on loopback.
            name: 'contract',
            environment: 'node',
            include: ['**/*.contract.test.ts'],
            exclude: ['node_modules/**', 'dist/**'],
            testTimeout: 30_000,
          },
        },
        {
          extends: true,
          test: {
            name: 'browser',
            environment: 'node',
            include: ['**/*.browser.test.ts'],
            exclude: ['node_modules/**', 'dist/**'],
            testTimeout: 60_000,
            hookTimeout: 120_000,
            fileParallelism: false,
          },
        },
      ],
    },
  };
});
