import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { loadEnv, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { buildSettingNames, parseBuildSettings } from './base/bridge/build-settings-schema.ts';

// The support address that the shell's start-up dialog gives as well: one file for both, so it has
// no environment variable of its own.
function supportAddress(): string {
  return JSON.parse(readFileSync(resolve(import.meta.dirname, '../config/support.json'), 'utf8')).email;
}

// The shipped page carries the configured content-security policy in a meta tag as well, since the
// web view does not always honour the shell's response header on its custom scheme. The tag lists
// the directives in its own order, admits no connection to just any host (only the schemes and the
// named hosts), and refuses form submissions. The development server's own inline scripts would be
// refused by it, so it is added to builds only.
const META_DIRECTIVE_ORDER = [
  'default-src',
  'script-src',
  'style-src',
  'font-src',
  'img-src',
  'media-src',
  'connect-src',
  'worker-src',
  'object-src',
  'base-uri',
  'form-action',
  'frame-ancestors',
];

function metaContentSecurityPolicy(): string {
  const configured = new Map<string, string[]>(
    JSON.parse(readFileSync(resolve(import.meta.dirname, '../config/content-security-policy.json'), 'utf8')),
  );
  const connect = (configured.get('connect-src') ?? []).filter((source) => source !== 'https://*' && source !== 'wss://*');
  const analytics = connect.filter((source) => source.includes('clarity.ms')).reverse();
  configured.set('connect-src', [...connect.filter((source) => !source.includes('clarity.ms')), ...analytics]);
  configured.set('form-action', ["'none'"]);
  return META_DIRECTIVE_ORDER.map((name) => `${name} ${(configured.get(name) ?? []).join(' ')}`).join('; ');
}

function contentSecurityPolicyMeta(): Plugin {
  return {
    name: 'mervalo-content-security-policy',
    apply: 'build',
    transformIndexHtml: (html) =>
      html.replace(
        /(<meta name="viewport"[^>]*>)/,
        `$1\n    <meta http-equiv="Content-Security-Policy" content="${metaContentSecurityPolicy()}" />`,
      ),
  };
}

export default defineConfig(({ mode }) => {
  const env = { ...loadEnv(mode, import.meta.dirname, ''), ...process.env };
  // The build-time settings of the interface, taken from the environment or the .env files, but for
  // the support address, and checked here: a build with invalid settings stops before any page is made.
  const settings = parseBuildSettings({ ...Object.fromEntries(buildSettingNames().map((name) => [name, env[name]])), SUPPORT_EMAIL: supportAddress() });
  return {
    plugins: [react(), contentSecurityPolicyMeta()],
    define: { __MERVALO_BUILD_SETTINGS__: JSON.stringify(settings) },
    // The page is read from the program itself, never over a network, but each window parses and
    // holds what it loads: the entry only starts each window's own chunk.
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
            setupFiles: ['base/testing/setup.ts'],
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
            // One build of the page serves every file.
            globalSetup: ['base/testing/page-build.setup.ts'],
          },
        },
      ],
    },
  };
});
