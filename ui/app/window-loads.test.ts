// What each window loads before it shows anything. The widget and the detection window start at
// the application's start and stay in memory all day: they load neither the service's client, nor
// the router, nor the server data cache, nor the meetings cache or the uploader of the main window,
// nor the schema library's full build (the bridge checks the core's answers with its small one,
// `zod/mini`); the entry, which every window loads, and the detection window, which shows nothing,
// load no React. The signed-out main window loads the sign-in road: of the back end's client only
// its sign-in service; the rest of that client, the signed-in screens and their styles, the dialogs
// that events open, the live feed of meetings and the self-update check come as chunks of their own
// when they are needed. No window loads the schema of the build's settings, which only the build
// checks them with.
import { describe, expect, it } from 'vitest';
import type { SourceTree } from '../base/testing/import-rules';
import { loadedWith } from '../base/testing/load-graph';
import { pageSources } from '../base/testing/page-sources';

interface Forbidden {
  /** Packages, with any path inside them. */
  packages: string[];
  /** Specifiers forbidden as written, where other paths of the same package are allowed. */
  specifiers: string[];
  files: string[];
}

const MAIN_WINDOW_ONLY: Forbidden = {
  packages: ['@supabase/supabase-js', '@supabase/auth-js', 'react-router', '@tanstack/react-query'],
  specifiers: ['zod'],
  files: ['base/api/auth-client.ts', 'base/api/backend-client.ts', 'base/api/request.ts', 'meetings/cache/meeting-cache.ts', 'capture/uploader.ts', 'capture/capture-api.ts'],
};
const NO_VIEWS: Forbidden = { ...MAIN_WINDOW_ONLY, packages: [...MAIN_WINDOW_ONLY.packages, 'react', 'react-dom'] };
const SIGNED_IN_ONLY: Forbidden = {
  packages: ['@supabase/supabase-js'],
  specifiers: [],
  files: [
    'base/api/backend-client.ts',
    'app/signed-in-routes.tsx',
    'app/app-shell.tsx',
    'app/signed-in-overlays.tsx',
    'capture/detection-prompt.tsx',
    'capture/meeting-ended-prompt.tsx',
    'capture/new-recording-dialog.tsx',
    'capture/discard-recording-dialog.tsx',
    'app/update/mandatory-update-dialog.tsx',
    'support/support-dialog.tsx',
    'meetings/index.ts',
    'meetings/live/live-meetings-channel.ts',
    'update/ota-updater.ts',
  ],
};
/** What only the build reads. */
const BUILD_ONLY = ['base/bridge/build-settings-schema.ts'];
/** Beside the entry's own, the style sheets of the sign-in road: the window's frame and the sign-in pages. */
const SIGN_IN_STYLES = ['app/layout-frame.css', 'auth/sign-in.css'];

const inPackage = (specifier: string, name: string) => specifier === name || specifier.startsWith(`${name}/`);

function forbiddenLoads(start: string, forbidden: Forbidden, tree = pageSources()): string[] {
  const { files, packages } = loadedWith(tree, start);
  return [
    ...[...packages].filter((specifier) => forbidden.specifiers.includes(specifier) || forbidden.packages.some((name) => inPackage(specifier, name))),
    ...forbidden.files.filter((file) => files.has(file)),
  ];
}

/** A small page of the given files and their source text. */
const sourceTree = (files: Record<string, string>): SourceTree => new Map(Object.entries(files));

describe('the walk of what a module loads', () => {
  it('gathers the style sheets along the way', () => {
    const tree = sourceTree({
      'app/main-window.tsx': "import { Page } from '../auth/page';\nimport './frame.css';\nconst later = () => import('./later');",
      'auth/page.tsx': "import '../base/kit/kit.css';",
      'app/later.tsx': "import './later.css';",
    });
    expect([...loadedWith(tree, 'app/main-window.tsx').styles].sort()).toEqual(['app/frame.css', 'base/kit/kit.css']);
  });

  it('finds a forbidden package or file at the end of a chain, round a cycle, and not past a dynamic import', () => {
    const tree = sourceTree({
      'app/widget-window.tsx': "import { card } from './card';\nconst later = () => import('../capture/uploader');",
      'app/card.tsx': "export { store } from '../capture/store';\nimport { z } from 'zod';",
      'capture/store.ts': "import * as z from 'zod/mini';\nimport { client } from '../base/api/backend-client';\nimport { Card } from '../app/card';",
      'base/api/backend-client.ts': "import { createClient } from '@supabase/supabase-js';",
      'capture/uploader.ts': "import { Routes } from 'react-router';",
    });
    expect(forbiddenLoads('app/widget-window.tsx', MAIN_WINDOW_ONLY, tree).sort()).toEqual(['@supabase/supabase-js', 'base/api/backend-client.ts', 'zod'].sort());
  });
});

describe('each window', () => {
  it.each([
    ['the entry of every window', 'app/main.tsx', NO_VIEWS],
    ['the detection window', 'app/detection-window.ts', NO_VIEWS],
    ['the widget window', 'app/widget-window.tsx', MAIN_WINDOW_ONLY],
  ])('%s loads nothing of the main window', (_name, start, forbidden) => {
    expect(forbiddenLoads(start, forbidden)).toEqual([]);
  });
});

describe('the signed-out main window', () => {
  const tree = pageSources();
  const entry = loadedWith(tree, 'app/main.tsx');
  const mainWindow = loadedWith(tree, 'app/main-window.tsx');

  it('loads nothing that only a signed-in user or a rare event needs', () => {
    expect(forbiddenLoads('app/main-window.tsx', SIGNED_IN_ONLY, tree)).toEqual([]);
  });

  it('loads no style sheet but those of the sign-in road', () => {
    expect([...mainWindow.styles].filter((sheet) => !entry.styles.has(sheet)).sort()).toEqual(SIGN_IN_STYLES);
  });
});

describe('the main window', () => {
  const tree = pageSources();

  it.each([
    ['signed out', 'app/main-window.tsx'],
    ['signed in', 'app/signed-in-routes.tsx'],
  ])('%s loads nothing that only the build reads', (_name, start) => {
    const { files } = loadedWith(tree, start);
    expect(BUILD_ONLY.filter((file) => files.has(file))).toEqual([]);
  });
});
