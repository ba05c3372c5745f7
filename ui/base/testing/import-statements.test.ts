import { describe, expect, it } from 'vitest';
import { importStatements } from './import-statements';

describe('import statements', () => {
  it('finds every form of import and re-export, and when each loads', () => {
    const source = [
      "import { a } from './a';",
      "import type {\n  B,\n  C,\n} from '../b';",
      "import { type C, type D } from './c';",
      "import { type E, f } from './e';",
      "import './g.css';",
      "export { h } from './h';",
      "export type { I } from './i';",
      "export * from 'zod';",
      "const j = await import('./j');",
      "import { createRoot } from 'react-dom/client';",
      "import typeface from './typeface';",
      "const text = 'not from here';",
      "export const path = './k';",
    ].join('\n');
    expect(importStatements(source)).toEqual([
      { specifier: './a', load: 'now' },
      { specifier: '../b', load: 'types-only' },
      { specifier: './c', load: 'types-only' },
      { specifier: './e', load: 'now' },
      { specifier: './h', load: 'now' },
      { specifier: './i', load: 'types-only' },
      { specifier: 'zod', load: 'now' },
      { specifier: 'react-dom/client', load: 'now' },
      { specifier: './typeface', load: 'now' },
      { specifier: './g.css', load: 'now' },
      { specifier: './j', load: 'later' },
    ]);
  });
});
