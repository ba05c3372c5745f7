import { describe, expect, it } from 'vitest';
import { importFaults } from './import-rules';
import { pageSources } from './page-sources';

// A small page that keeps the rules; each case below plants one fault into it.
const SOUND_TREE: Record<string, string> = {
  'base/kit/button.tsx': "import { uiStrings } from '../strings/ui-strings';",
  'base/strings/ui-strings.ts': 'export const uiStrings = {};',
  'capture/index.ts': "export { framePorts } from './frame-ports';",
  'capture/frame-ports.ts': "import { Button } from '../base/kit/button';",
  'capture/testing.ts': "import { framePorts } from './frame-ports';",
  'meetings/list/home-page.tsx': ["import { framePorts } from '../../capture';", "import { Button } from '../../base/kit/button';"].join('\n'),
  'meetings/list/meeting-sort.ts': 'export const byDate = 1;',
  'app/layout-rules.ts': 'export const narrow = 1;',
  'meetings/list/home-page.test.tsx': "import { plugFakes } from '../../capture/testing';",
  'app/main-app.tsx': [
    'import {',
    '  HomePage,',
    "} from '../meetings/list/home-page';",
    "import '../base/kit/button';",
    "const later = () => import('../capture/frame-ports');",
  ].join('\n'),
};

describe('import rules', () => {
  it('passes a page that keeps the rules', () => {
    expect(importFaults(new Map(Object.entries(SOUND_TREE)))).toEqual([]);
  });

  it.each([
    ['the base importing a feature', { 'base/strings/ui-strings.ts': "import { byDate } from '../../meetings/list/meeting-sort';" }, 'upward', 'base/strings/ui-strings.ts'],
    ['the base importing the app', { 'base/strings/ui-strings.ts': "import { narrow } from '../../app/layout-rules';" }, 'upward', 'base/strings/ui-strings.ts'],
    ['a feature importing the app', { 'capture/frame-ports.ts': "export * from '../app/layout-rules';" }, 'upward', 'capture/frame-ports.ts'],
    [
      'a feature importing the insides of another',
      { 'meetings/list/home-page.tsx': "import { framePorts } from '../../capture/frame-ports';" },
      'cross-feature',
      'meetings/list/home-page.tsx',
    ],
    [
      'a feature reaching another by a dynamic import of its insides',
      { 'meetings/list/home-page.tsx': "const ports = () => import('../../capture/frame-ports');" },
      'cross-feature',
      'meetings/list/home-page.tsx',
    ],
    [
      'shipped code importing another feature test entry',
      { 'meetings/list/home-page.tsx': "import { plugFakes } from '../../capture/testing';" },
      'cross-feature',
      'meetings/list/home-page.tsx',
    ],
    ['two files importing each other', { 'base/strings/ui-strings.ts': "import { Button } from '../kit/button';" }, 'cycle', 'base/kit/button.tsx'],
    ['a file importing itself', { 'capture/frame-ports.ts': "import { framePorts } from './frame-ports';" }, 'cycle', 'capture/frame-ports.ts'],
    ['a feature importing the app by the emitted name', { 'capture/frame-ports.ts': "import { narrow } from '../app/layout-rules.js';" }, 'upward', 'capture/frame-ports.ts'],
    [
      'a cycle through a feature entry',
      { 'capture/frame-ports.ts': "import { HomePage } from '../meetings';", 'meetings/index.ts': "export { HomePage } from './list/home-page';" },
      'cycle',
      'capture/index.ts',
    ],
  ])('fails on %s', (_name, planted, kind, file) => {
    const faults = importFaults(new Map(Object.entries({ ...SOUND_TREE, ...planted })));
    expect(faults.map((fault) => fault.kind)).toEqual([kind]);
    expect(faults[0]?.files).toContain(file);
  });

  it('holds for the page', () => {
    // The cases above hold their planted imports as text.
    expect(importFaults(pageSources(import.meta.filename)).map((fault) => fault.message)).toEqual([]);
  });
});
