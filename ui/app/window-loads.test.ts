// What each window loads before it shows anything. The widget and the detection window start at
// the application's start and stay in memory all day: they load neither the service's client, nor
// the router, nor the server data cache, nor the meetings cache or the uploader of the main window;
// the entry, which every window loads, and the detection window, which shows nothing, load no React.
import { describe, expect, it } from 'vitest';
import { loadedWith, staticImports } from '../base/testing/load-graph';
import { pageSources } from '../base/testing/page-sources';

const MAIN_WINDOW_ONLY = {
  packages: ['@supabase/supabase-js', 'react-router', '@tanstack/react-query'],
  files: ['base/api/backend-client.ts', 'base/api/request.ts', 'meetings/cache/meeting-cache.ts', 'capture/uploader.ts', 'capture/capture-api.ts'],
};
const NO_VIEWS = { packages: [...MAIN_WINDOW_ONLY.packages, 'react', 'react-dom'], files: MAIN_WINDOW_ONLY.files };

const inPackage = (specifier: string, name: string) => specifier === name || specifier.startsWith(`${name}/`);

function forbiddenLoads(start: string, forbidden: { packages: string[]; files: string[] }, tree = pageSources()): string[] {
  const { files, packages } = loadedWith(tree, start);
  return [
    ...[...packages].filter((specifier) => forbidden.packages.some((name) => inPackage(specifier, name))),
    ...forbidden.files.filter((file) => files.has(file)),
  ];
}

describe('the walk of what a module loads', () => {
  it('takes static imports, re-exports and imports for effect, and leaves out types and dynamic imports', () => {
    const source = [
      "import { a } from './a';",
      "import type { B } from './b';",
      "import { type C, type D } from './c';",
      "import { type E, f } from './e';",
      "import './g.css';",
      "export { h } from './h';",
      "export type { I } from './i';",
      "export * from 'zod';",
      "const j = () => import('./j');",
      "import { createRoot } from 'react-dom/client';",
    ].join('\n');
    expect(staticImports(source).sort()).toEqual(['./a', './e', './g.css', './h', 'react-dom/client', 'zod'].sort());
  });

  it('finds a forbidden package or file at the end of a chain, and not past a dynamic import', () => {
    const tree = new Map(
      Object.entries({
        'app/widget-window.tsx': "import { card } from './card';\nconst later = () => import('../capture/uploader');",
        'app/card.tsx': "export { store } from '../capture/store';",
        'capture/store.ts': "import { z } from 'zod';\nimport { client } from '../base/api/backend-client';",
        'base/api/backend-client.ts': "import { createClient } from '@supabase/supabase-js';",
        'capture/uploader.ts': "import { Routes } from 'react-router';",
      }),
    );
    expect(forbiddenLoads('app/widget-window.tsx', MAIN_WINDOW_ONLY, tree)).toEqual(['@supabase/supabase-js', 'base/api/backend-client.ts']);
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
